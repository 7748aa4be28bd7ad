// Bans on a clock the test sets: which records are active at the edges of their window, what
// removal and expiry do there, and the identity-wide operations the sign-in and the moderation
// commands use.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "login/BanService.h"
#include "support/ManualClock.h"
#include "support/TempFolder.h"

namespace vek::server {
namespace {
namespace ban_activity_test {

// The test's fixed "now" in seconds; the clock holds it in ticks via kTicksPerSecond.
constexpr std::int64_t kNow = 1'700'000'000;

// Keeps the ids in the order the service returned them, so comparisons check order as well as
// content.
std::vector<std::int32_t> Ids(const std::vector<BanRecord>& records) {
  std::vector<std::int32_t> ids;
  for (const BanRecord& r : records) ids.push_back(r.id);
  return ids;
}

class BanActivityTest : public ::testing::Test {
 protected:
  // clock_ is shared with bans_, so clock_->Advance moves the time the service sees.
  BanActivityTest()
      : clock_(std::make_shared<test::ManualClock>(kNow * kTicksPerSecond)),
        bans_(BansConfig{true, (folder_.path() / "bans.sqlite").string()}, clock_) {}

  test::TempFolder folder_;
  std::shared_ptr<test::ManualClock> clock_;
  BanService bans_;
};

// A timed record is active when begin <= now <= end, both ends included. A permanent record is
// active whatever its times.
TEST_F(BanActivityTest, ActiveWindowIncludesBothEnds) {
  struct Case {
    const char* name;
    bool permanent;
    std::int64_t begin, end;
    bool active;
  };
  const std::vector<Case> cases = {
      {"begins now", false, kNow, kNow + 10, true},
      {"ends now", false, kNow - 10, kNow, true},
      {"begins and ends now", false, kNow, kNow, true},
      {"ended a second ago", false, kNow - 10, kNow - 1, false},
      {"begins in a second", false, kNow + 1, kNow + 10, false},
      {"ends before it begins", false, kNow + 1, kNow - 1, false},
      {"permanent with times 0", true, 0, 0, true},
      {"permanent whose times are over", true, kNow - 10, kNow - 5, true},
      {"not permanent with times 0", false, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case bans its own name as target, so records from earlier cases never show up in its
    // queries.
    const std::string target = c.name;
    const std::int32_t id = bans_.AddBan(BanType::Username, target, "r", c.permanent, c.begin, c.end);
    const std::int32_t mute = bans_.AddBan(BanType::ChatMute, target, "r", c.permanent, c.begin, c.end);
    const std::vector<std::int32_t> expected = c.active ? std::vector{id} : std::vector<std::int32_t>{};
    const std::vector<std::int32_t> expected_mute =
        c.active ? std::vector{mute} : std::vector<std::int32_t>{};
    EXPECT_EQ(Ids(bans_.GetActiveBans(target, std::nullopt, std::nullopt)), expected);
    EXPECT_EQ(Ids(bans_.GetActiveBansOfType(BanType::ChatMute, target)), expected_mute);
    // QueryBansOfType returns the mute whether it is active or not.
    EXPECT_EQ(Ids(bans_.QueryBansOfType(BanType::ChatMute, target)), std::vector{mute});
  }
}

TEST_F(BanActivityTest, ExpiringEndsARecordOneSecondAgoAndKeepsIt) {
  const std::int32_t active = bans_.AddBan(BanType::HWID, "h", "r", false, kNow - 10, kNow + 10);
  const std::int32_t ended = bans_.AddBan(BanType::HWID, "h", "r", false, kNow - 10, kNow - 1);
  const std::int32_t future = bans_.AddBan(BanType::HWID, "h", "r", false, kNow + 1, kNow + 10);

  // Expire touches only the active record. It sets that record's end to kNow - 1 and leaves begin
  // and permanent alone, returning 1. The ended and future records are not counted.
  EXPECT_EQ(bans_.RemoveBans(BanType::HWID, "h", BanRemovalMode::Expire, 0, 0), 1);
  EXPECT_EQ(bans_.RemoveBans(BanType::HWID, "h", BanRemovalMode::Expire, 0, 0), 0)
      << "nothing active is left";
  const auto all = bans_.GetAllBans();
  // Expiring keeps rows, so all three ids remain in insertion order.
  ASSERT_EQ(Ids(all), (std::vector{active, ended, future}));
  EXPECT_EQ(all[0].end_time, kNow - 1);
  EXPECT_FALSE(all[0].permanent);
  EXPECT_EQ(all[0].begin_time, kNow - 10);
  EXPECT_EQ(all[1].end_time, kNow - 1) << "untouched";
  EXPECT_EQ(all[2].begin_time, kNow + 1) << "untouched";

  // Once the future one has begun it can be deleted.
  clock_->Advance(std::chrono::seconds(1));
  EXPECT_EQ(bans_.RemoveBans(BanType::HWID, "h", BanRemovalMode::Delete, 0, 0), 1);
  EXPECT_EQ(Ids(bans_.GetAllBans()), (std::vector{active, ended}));
}

// A bound of 0 means no bound. A timed record is removed only if its begin is at or after
// begin_bound and its end is at or before end_bound. Permanent records ignore both bounds.
TEST_F(BanActivityTest, RemovalBoundsApplyToTimedRecordsOnly) {
  struct Case {
    const char* name;
    bool permanent;
    std::int64_t begin_bound, end_bound;
    std::int32_t removed;
  };
  const std::vector<Case> cases = {
      {"no bounds", false, 0, 0, 1},
      {"begin at the lower bound", false, kNow - 10, 0, 1},
      {"begin before the lower bound", false, kNow - 9, 0, 0},
      {"end at the upper bound", false, 0, kNow + 10, 1},
      {"end after the upper bound", false, 0, kNow + 9, 0},
      {"permanent outside both bounds", true, kNow, kNow, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every record spans kNow - 10 to kNow + 10. For example, a begin_bound of kNow - 9 lies after
    // that begin, so nothing is removed.
    bans_.AddBan(BanType::IPAddress, c.name, "r", c.permanent, kNow - 10, kNow + 10);
    EXPECT_EQ(
        bans_.RemoveBans(BanType::IPAddress, c.name, BanRemovalMode::Delete, c.begin_bound, c.end_bound),
        c.removed);
    // The count left after removal is 1 - removed: 0 or 1.
    EXPECT_EQ(bans_.QueryBans(std::nullopt, c.name, std::nullopt).size(), 1u - c.removed);
  }
}

TEST_F(BanActivityTest, IdentityOperationsGoByKindThenByElement) {
  // Names, addresses and machines, each list given unsorted.
  const IdentitySet identity{{"bob", "Ann"}, {"ip-2", "ip-1"}, {"hw"}};
  // One record per element gives 2 + 2 + 1 = 5.
  EXPECT_EQ(bans_.BanIdentity(identity, "alts", true, 0, 0), 5);
  std::vector<std::string> targets;
  for (const BanRecord& record : bans_.GetAllBans()) {
    targets.push_back(std::string(enum_table<BanType>::_to_string(record.type)) + " " + record.target);
    EXPECT_EQ(record.reason, "alts");
  }
  // Records are written grouped by kind (Username, IPAddress, HWID) and sorted within a kind.
  // "Ann" comes before "bob" and "ip-1" before "ip-2".
  EXPECT_EQ(targets, (std::vector<std::string>{"Username Ann", "Username bob", "IPAddress ip-1",
                                               "IPAddress ip-2", "HWID hw"}));

  // An older ban of bob's, an ended one of the address and a mute, which the sign-in never sees.
  const std::int32_t older = bans_.AddBan(BanType::Username, "bob", "older", false, kNow - 5, kNow + 5);
  bans_.AddBan(BanType::IPAddress, "ip-1", "ended", false, kNow - 5, kNow - 1);
  bans_.AddBan(BanType::ChatMute, "Ann", "muted", true, 0, 0);
  const auto active = bans_.GetActiveBansForIdentity(identity);
  // older (id 6) sits next to bob's record 2, so active records are ordered by kind, then element,
  // then id.
  EXPECT_EQ(Ids(active), (std::vector<std::int32_t>{1, 2, older, 3, 4, 5}));
  EXPECT_EQ(active.back().reason, "alts");
  // 7 = the 5 identity records + older + the ended address record. The ChatMute is not part of the
  // identity.
  EXPECT_EQ(bans_.GetBansForIdentity(identity).size(), 7u);

  // Expire counts the 6 active identity records. The ended record and the mute are not counted.
  EXPECT_EQ(bans_.UnbanIdentity(identity, BanRemovalMode::Expire, 0, 0), 6);
  EXPECT_TRUE(bans_.GetActiveBansForIdentity(identity).empty());
  EXPECT_EQ(bans_.UnbanIdentity(identity, BanRemovalMode::Expire, 0, 0), 0);
  EXPECT_EQ(bans_.GetActiveBansOfType(BanType::ChatMute, "Ann").size(), 1u) << "an unban leaves mutes alone";

  // An empty identity writes and removes nothing, leaving 5 + 3 = 8 records.
  EXPECT_EQ(bans_.BanIdentity(IdentitySet{}, "nobody", true, 0, 0), 0);
  EXPECT_EQ(bans_.UnbanIdentity(IdentitySet{}, BanRemovalMode::Delete, 0, 0), 0);
  EXPECT_EQ(bans_.GetAllBans().size(), 8u);
}

TEST_F(BanActivityTest, SeveralThreadsAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread uses its own name, so per-name results don't depend on how the threads
    // interleave.
    threads.emplace_back([this, t] {
      const std::string name = "player" + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        bans_.AddBan(BanType::Username, name, "r", true, 0, 0);
        bans_.AddBan(BanType::ChatMute, name, "r", true, 0, 0);
        bans_.GetActiveBansForIdentity(IdentitySet{{name}, {}, {}});
        bans_.GetAllBans();
        // Expire keeps each mute's row while ending it.
        bans_.RemoveBans(BanType::ChatMute, name, BanRemovalMode::Expire, 0, 0);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const auto all = bans_.GetAllBans();
  // Nothing is deleted: 2 records × 4 threads × 20 rounds = 160 rows.
  EXPECT_EQ(all.size(), 2u * kThreads * kRounds);
  for (int t = 0; t < kThreads; ++t) {
    const std::string name = "player" + std::to_string(t);
    EXPECT_EQ(bans_.GetActiveBans(name, std::nullopt, std::nullopt).size(),
              static_cast<std::size_t>(kRounds));
    EXPECT_TRUE(bans_.GetActiveBansOfType(BanType::ChatMute, name).empty());
  }
}

}  // namespace ban_activity_test
}  // namespace
}  // namespace vek::server
