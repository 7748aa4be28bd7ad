// Bans and chat mutes in a real SQLite file: which records each question finds, and removal.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "login/BanService.h"
#include "support/TempFolder.h"

namespace vek::server {
namespace {
namespace ban_service_test {

using Name = std::optional<std::string_view>;

// Far enough from now that the seconds passing during a test never move a record in or out.
constexpr std::int64_t kMargin = 100'000;

// Gives whole seconds since the Unix epoch from the system clock, the unit of the begin and end
// times handed to AddBan; every timed record in the fixture is placed relative to one reading of
// it.
std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Keeps the ids in the order the service returns them, so each EXPECT_EQ below checks that order
// as well as which records came back; the expected lists are written in insertion order, which is
// also rising id.
std::vector<std::int32_t> Ids(const std::vector<BanRecord>& records) {
  std::vector<std::int32_t> ids;
  for (const BanRecord& r : records) ids.push_back(r.id);
  return ids;
}

class BanServiceTest : public ::testing::Test {
 protected:
  // Lays out eight records, each with a different reason to be found or missed: with now =
  // 1,000,000 the IP ban runs 900,000 to 1,100,000, the HWID ban ended at 900,000, and the future
  // name ban starts at 1,100,000. The other five records share the text alice with another kind of
  // record, differ only in case, or hold SQL quoting.
  BanServiceTest()
      : bans_(BansConfig{true, (folder_.path() / "bans.sqlite").string()}, SystemClock::Shared()) {
    const std::int64_t now = Now();
    permanent_ = Add(BanType::Username, "alice", true, 0, 0);
    active_ip_ = Add(BanType::IPAddress, "iphash", false, now - kMargin, now + kMargin);
    ended_hwid_ = Add(BanType::HWID, "hwhash", false, now - 2 * kMargin, now - kMargin);
    mute_ = Add(BanType::ChatMute, "alice", true, 0, 0);
    other_case_ = Add(BanType::Username, "Alice", true, 0, 0);
    future_ = Add(BanType::Username, "alice", false, now + kMargin, now + 2 * kMargin);
    ip_named_alice_ = Add(BanType::IPAddress, "alice", true, 0, 0);
    quoted_ = Add(BanType::Username, "x' OR '1'='1", true, 0, 0);
  }

  std::int32_t Add(BanType type, const std::string& target, bool permanent, std::int64_t begin,
                   std::int64_t end) {
    // Every record gets the reason "because", which RecordsComeBackAsWritten reads back.
    return bans_.AddBan(type, target, "because", permanent, begin, end);
  }

  test::TempFolder folder_;
  BanService bans_;
  // The ids AddBan returned, in insertion order, so the cases can name records instead of numbers.
  std::int32_t permanent_, active_ip_, ended_hwid_, mute_, other_case_, future_, ip_named_alice_, quoted_;
};

// QueryBans returns every record of the asked targets whatever its time, while GetActiveBans keeps
// only those in force now. The mute and the IP record named alice never answer a name question, so
// each target is matched only against its own kind of record.
TEST_F(BanServiceTest, QueriesFindTheRecordsOfTheirTargets) {
  struct Case {
    const char* name;
    Name username, ip, hwid;
    std::vector<std::int32_t> all;
    std::vector<std::int32_t> active;
  };
  const std::vector<Case> cases = {
      {"everything of one player",
       "alice",
       "iphash",
       "hwhash",
       {permanent_, active_ip_, ended_hwid_, future_},
       {permanent_, active_ip_}},
      {"name only", "alice", std::nullopt, std::nullopt, {permanent_, future_}, {permanent_}},
      {"the same text as an IP hash",
       std::nullopt,
       "alice",
       std::nullopt,
       {ip_named_alice_},
       {ip_named_alice_}},
      {"ended hardware ban", std::nullopt, std::nullopt, "hwhash", {ended_hwid_}, {}},
      {"names compare byte for byte", "ALICE", std::nullopt, std::nullopt, {}, {}},
      {"nothing asked", std::nullopt, std::nullopt, std::nullopt, {}, {}},
      {"empty texts", "", "", "", {}, {}},
      {"a quote in the name is only a name",
       "x' OR '1'='1",
       std::nullopt,
       std::nullopt,
       {quoted_},
       {quoted_}},
      {"a quote that would end the text", "' OR 1=1 --", "' OR 1=1 --", "' OR 1=1 --", {}, {}},
  };
  // A nullopt target asks nothing, and an empty text matches nothing, because no record has an
  // empty target.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Ids(bans_.QueryBans(c.username, c.ip, c.hwid)), c.all);
    EXPECT_EQ(Ids(bans_.GetActiveBans(c.username, c.ip, c.hwid)), c.active);
  }
}

// begin_time can only be at or below the test's now minus the margin, because the fixture read the
// clock earlier; the end check allows up to one second to have passed between the two readings.
TEST_F(BanServiceTest, RecordsComeBackAsWritten) {
  const std::int64_t now = Now();
  const auto found = bans_.QueryBans(std::nullopt, "iphash", std::nullopt);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].type, BanType::IPAddress);
  EXPECT_EQ(found[0].target, "iphash");
  EXPECT_EQ(found[0].reason, "because");
  EXPECT_FALSE(found[0].permanent);
  EXPECT_LE(found[0].begin_time, now - kMargin);
  EXPECT_GE(found[0].end_time, now + kMargin - 1);
}

// A row another build wrote, of a kind this one does not know, must not break the questions
// about anyone else.
TEST_F(BanServiceTest, UnknownKindOfRowDoesNotBreakQueries) {
  {
    // Written straight into the file, past the service, with a type text that is not one of the
    // four BanType names.
    SQLite::Database database((folder_.path() / "bans.sqlite").string(), SQLite::OPEN_READWRITE);
    database.exec(
        "INSERT INTO bans (type, target, reason, begin_time, end_time, permanent) "
        "VALUES ('Region', 'alice', 'later', 0, 0, 1)");
  }
  // The Region row targets alice and is permanent, yet neither question returns it or fails on it.
  EXPECT_EQ(Ids(bans_.GetActiveBans("alice", std::nullopt, std::nullopt)),
            std::vector<std::int32_t>{permanent_});
  EXPECT_EQ(Ids(bans_.QueryBans("alice", std::nullopt, std::nullopt)),
            (std::vector<std::int32_t>{permanent_, future_}));
}

// Each call passes type, target, mode and two bounds, and gets back the count of rows it touched.
TEST_F(BanServiceTest, RemovalTouchesPermanentAndActiveRecordsWithinBounds) {
  const std::int64_t now = Now();
  // Outside the bounds: the active IP ban began before begin_bound / ends after end_bound.
  EXPECT_EQ(bans_.RemoveBans(BanType::IPAddress, "iphash", BanRemovalMode::Delete, now, 0), 0);
  EXPECT_EQ(bans_.RemoveBans(BanType::IPAddress, "iphash", BanRemovalMode::Delete, 0, now), 0);
  // Ended and not yet begun records are never touched; the mute of the same name neither.
  EXPECT_EQ(bans_.RemoveBans(BanType::HWID, "hwhash", BanRemovalMode::Delete, 0, 0), 0);
  // The only record touched is the permanent Username ban of alice; mute_ has the same target but
  // another type.
  EXPECT_EQ(bans_.RemoveBans(BanType::Username, "alice", BanRemovalMode::Delete, 0, 0), 1);
  EXPECT_EQ(Ids(bans_.QueryBans("alice", std::nullopt, std::nullopt)), std::vector<std::int32_t>{future_});
  // The record of "Alice" survives the removal of "alice", so removal matches the target byte for
  // byte.
  EXPECT_EQ(Ids(bans_.QueryBans("Alice", std::nullopt, std::nullopt)),
            std::vector<std::int32_t>{other_case_});

  // Expiring keeps the row, ended a second before now and no longer permanent.
  EXPECT_EQ(bans_.RemoveBans(BanType::IPAddress, "iphash", BanRemovalMode::Expire, now - 2 * kMargin,
                             now + 2 * kMargin),
            1);
  EXPECT_TRUE(bans_.GetActiveBans(std::nullopt, "iphash", std::nullopt).empty());
  const auto expired = bans_.QueryBans(std::nullopt, "iphash", std::nullopt);
  ASSERT_EQ(expired.size(), 1u);
  EXPECT_FALSE(expired[0].permanent);
  EXPECT_LT(expired[0].end_time, Now());
  EXPECT_GE(expired[0].end_time, now - 1);
  // The permanent IP record whose target is alice is expired with both bounds at 0, the same
  // bounds that deleted the permanent name ban above.
  EXPECT_EQ(bans_.RemoveBans(BanType::IPAddress, "alice", BanRemovalMode::Expire, 0, 0), 1);
  EXPECT_TRUE(bans_.GetActiveBans(std::nullopt, "alice", std::nullopt).empty());
}

}  // namespace ban_service_test
}  // namespace
}  // namespace vek::server
