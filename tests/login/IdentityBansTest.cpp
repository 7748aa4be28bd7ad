// Which bans refuse a sign-in, over real identity and ban files: the bans of its own name (in any
// letter case), address and hardware id, and of the addresses and hardware ids its name signed in
// with before, and the order of the records found, whose last one gives the reason shown. Each case
// runs on a ban table of its records alone and on one that also holds thousands of others.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/Sha256Hex.h"
#include "login/BanReach.h"
#include "login/BanService.h"
#include "login/IdentityService.h"
#include "support/ManualClock.h"
#include "support/TempFolder.h"

namespace vek::server {
namespace {
namespace identity_bans_test {

constexpr std::int64_t kNow = 1'700'000'000;

struct SignIn {
  std::string name, ip, hwid;
};

// Records of other players that the table holds besides a case's own.
constexpr int kOtherRecords = 5000;

class IdentityBansTest : public ::testing::TestWithParam<int> {
 protected:
  IdentityBansTest()
      : identities_(IdentityConfig{(folder_.path() / "identity.sqlite").string()}),
        bans_(BansConfig{true, BansPath()}, std::make_shared<test::ManualClock>(kNow * kTicksPerSecond)) {
    SQLite::Database database(BansPath(), SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(database);
    SQLite::Statement insert(database,
                             "INSERT INTO bans (type, target, reason, begin_time, end_time, permanent) "
                             "VALUES (?, ?, 'another player', 0, 0, 1)");
    const char* kTypes[] = {"Username", "IPAddress", "HWID", "ChatMute"};
    for (int i = 0; i < GetParam(); ++i) {
      insert.bind(1, kTypes[i % 4]);
      insert.bind(2, "other" + std::to_string(i));
      insert.exec();
      insert.reset();
    }
    transaction.commit();
  }

  std::string BansPath() const { return (folder_.path() / "bans.sqlite").string(); }

  // The sign-in as the handshake runs it: checked against the bans, then recorded unless only bans of
  // its address refuse it.
  std::vector<BanRecord> SignInBans(const SignIn& sign_in) {
    const SignInPlace place{Sha256Hex(sign_in.ip), Sha256Hex(sign_in.hwid)};
    std::vector<BanRecord> active =
        bans_.GetActiveBansForSignIn(SignInReach(identities_, sign_in.name, place, SignInRights::Player));
    if (active.empty() || RefusedTryIsRecorded(active, place.ip_hash)) {
      identities_.RecordRelationship(sign_in.name, sign_in.ip, sign_in.hwid);
    }
    return active;
  }

  test::TempFolder folder_;
  IdentityService identities_;
  BanService bans_;
};

std::vector<std::string> Reasons(const std::vector<BanRecord>& records) {
  std::vector<std::string> reasons;
  for (const BanRecord& record : records) reasons.push_back(record.reason);
  return reasons;
}

TEST_P(IdentityBansTest, BansOfItsOwnNameAddressAndHardwareIdAndWhereItsNameWasBeforeInTheirOrder) {
  // Ann and Bob share an address; Bob and cat share a hardware id.
  for (const SignIn& row : std::vector<SignIn>{{"Bob", "ip-ab", "hw-bc"},
                                               {"cat", "ip-c", "hw-bc"},
                                               {"Ann", "ip-a2", "hw-a2"},
                                               {"dan", "ip-d", "hw-d"}}) {
    identities_.RecordRelationship(row.name, row.ip, row.hwid);
  }
  const auto ban = [this](BanType type, const std::string& target, const std::string& reason,
                          bool permanent = true, std::int64_t begin = 0, std::int64_t end = 0) {
    bans_.AddBan(type, target, reason, permanent, begin, end);
  };
  ban(BanType::HWID, Sha256Hex("hw-bc"), "Bob's machine");
  ban(BanType::Username, "Bob", "Bob");
  ban(BanType::IPAddress, Sha256Hex("ip-a2"), "Ann's other address");
  ban(BanType::Username, "Ann", "Ann, timed", false, kNow - 10, kNow);
  ban(BanType::Username, "Ann", "Ann, over", false, kNow - 10, kNow - 1);
  ban(BanType::Username, "Ann", "Ann, to come", false, kNow + 1, kNow + 10);
  ban(BanType::ChatMute, "Ann", "Ann, muted");
  ban(BanType::Username, "ann", "Ann in small letters");
  ban(BanType::Username, "cat", "cat");
  ban(BanType::IPAddress, "ip-ab", "a clear address is no hash");
  ban(BanType::IPAddress, Sha256Hex("ip-ab"), "the shared address");
  ban(BanType::HWID, Sha256Hex("hw-d"), "dan's machine");
  ban(BanType::Username, "Ann", "Ann, permanent with times over", true, kNow - 10, kNow - 5);

  // Hashes sort as their texts do not.
  const bool ann_address_first = Sha256Hex("ip-a2") < Sha256Hex("ip-ab");
  const std::string first_address = ann_address_first ? "Ann's other address" : "the shared address";
  const std::string second_address = ann_address_first ? "the shared address" : "Ann's other address";
  const std::vector<std::string> ann = {"Ann, timed", "Ann, permanent with times over",
                                        "Ann in small letters", first_address, second_address};
  struct Case {
    const char* name;
    SignIn sign_in;
    std::vector<std::string> reasons;
  };
  const std::vector<Case> cases = {
      {"names in any letter case, then addresses, then hardware ids, each ascending, each in table order; "
       "the names seen at its address are not its own",
       {"Ann", "ip-ab", "hw-a"},
       ann},
      {"a newcomer at a banned address", {"eve", "ip-ab", "hw-e"}, {"the shared address"}},
      {"a newcomer on a banned machine", {"fay", "ip-f", "hw-bc"}, {"Bob's machine"}},
      {"nothing of its own banned", {"gus", "ip-g", "hw-g"}, {}},
      {"the name in other letters, from anywhere, with where the name was before",
       {"ANN", "ip-h", "hw-h"},
       ann},
      {"a name whose machine was banned, from anywhere", {"cat", "ip-z", "hw-z"}, {"cat", "Bob's machine"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Reasons(SignInBans(c.sign_in)), c.reasons);
  }
  // An identity's records whatever their times, names exactly, in the same order.
  EXPECT_EQ(
      Reasons(bans_.GetBansForIdentity(identities_.GetIdentitySet("Ann", "ip-ab", "hw-a"))),
      (std::vector<std::string>{"Ann, timed", "Ann, over", "Ann, to come", "Ann, permanent with times over",
                                "Bob", first_address, second_address, "Bob's machine"}));
}

TEST_P(IdentityBansTest, OfManyNamesAtAnAddressABanOnOneReachesOnlyItsOwnName) {
  constexpr int kNames = 300;
  for (int i = 0; i < kNames; ++i) {
    identities_.RecordRelationship("name" + std::to_string(1000 + i), "lan", "hw" + std::to_string(i));
  }
  EXPECT_TRUE(SignInBans({"newcomer", "lan", "hw-new"}).empty());

  bans_.AddBan(BanType::Username, "name1299", "the last name", true, 0, 0);
  bans_.AddBan(BanType::Username, "name1000", "the first name", true, 0, 0);
  bans_.AddBan(BanType::HWID, Sha256Hex("hw150"), "a machine seen at the address", true, 0, 0);
  bans_.AddBan(BanType::HWID, Sha256Hex("hw-elsewhere"), "a machine never seen there", true, 0, 0);
  EXPECT_EQ(Reasons(SignInBans({"newcomer", "lan", "hw-new"})), std::vector<std::string>{});
  EXPECT_EQ(Reasons(SignInBans({"name1299", "far", "hw-far"})), std::vector<std::string>{"the last name"});
  EXPECT_EQ(Reasons(SignInBans({"name1150", "far", "hw-far"})),
            std::vector<std::string>{"a machine seen at the address"});

  bans_.AddBan(BanType::IPAddress, Sha256Hex("lan"), "the address", true, 0, 0);
  EXPECT_EQ(Reasons(SignInBans({"newcomer", "lan", "hw-new"})), std::vector<std::string>{"the address"});
  EXPECT_EQ(Reasons(SignInBans({"elsewhere", "far2", "hw-far2"})), std::vector<std::string>{});
}

TEST_P(IdentityBansTest, ABanOnANameReachesThatNameInAnyLetterCaseAndNoOtherNameAtItsAddress) {
  bans_.AddBan(BanType::Username, "ANN", "the upper-case name", true, 0, 0);
  EXPECT_EQ(Reasons(SignInBans({"Ann", "ip-1", "hw-1"})), std::vector<std::string>{"the upper-case name"});
  EXPECT_EQ(Reasons(SignInBans({"bea", "ip-1", "hw-2"})), std::vector<std::string>{});
  EXPECT_EQ(Reasons(SignInBans({"ann", "ip-3", "hw-3"})), std::vector<std::string>{"the upper-case name"});
}

// The rows of a refused name's new attempts take the places of its older rows; the row of the
// banned machine is the one that ties the name to the ban, and it stays.
TEST_P(IdentityBansTest, ANameSeenOnABannedMachineStaysRefusedWhateverItsLaterAttempts) {
  bans_.AddBan(BanType::HWID, Sha256Hex("hw-banned"), "the banned machine", true, 0, 0);
  EXPECT_EQ(Reasons(SignInBans({"sam", "ip-home", "hw-banned"})),
            std::vector<std::string>{"the banned machine"});
  for (int attempt = 0; attempt < 34; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_EQ(Reasons(SignInBans({"sam", "ip-far", "hw-new" + std::to_string(attempt)})),
              std::vector<std::string>{"the banned machine"});
  }
}

// An administrator is refused by a ban of her own name only, in any letter case: an address or
// machine ban, hers or one her name once signed in with, never reaches her.
TEST_P(IdentityBansTest, AnAdministratorIsRefusedOnlyByABanOfHerName) {
  identities_.RecordRelationship("boss", "ip-home", "hw-kid");
  bans_.AddBan(BanType::HWID, Sha256Hex("hw-kid"), "the kid's machine", true, 0, 0);
  bans_.AddBan(BanType::IPAddress, Sha256Hex("ip-cafe"), "the cafe", true, 0, 0);
  const auto administrator = [this](const std::string& name, const std::string& ip, const std::string& hwid) {
    const SignInPlace place{Sha256Hex(ip), Sha256Hex(hwid)};
    return Reasons(
        bans_.GetActiveBansForSignIn(SignInReach(identities_, name, place, SignInRights::Administrator)));
  };
  EXPECT_EQ(administrator("boss", "ip-cafe", "hw-kid"), std::vector<std::string>{});
  EXPECT_EQ(Reasons(SignInBans({"boss", "ip-cafe", "hw-boss"})),
            (std::vector<std::string>{"the cafe", "the kid's machine"}));
  bans_.AddBan(BanType::Username, "BOSS", "named", true, 0, 0);
  EXPECT_EQ(administrator("boss", "ip-home", "hw-boss"), std::vector<std::string>{"named"});
}

// A refused try is stored as a row of its name unless only bans of the address it came from refuse it.
TEST(RefusedTry, IsRecordedUnlessOnlyItsAddressIsBanned) {
  const auto record = [](BanType type, const std::string& target) {
    BanRecord banned;
    banned.type = type;
    banned.target = target;
    return banned;
  };
  const std::string here = Sha256Hex("ip-here");
  const BanRecord address = record(BanType::IPAddress, here);
  struct Case {
    const char* name;
    std::vector<BanRecord> refusing;
    bool recorded;
  };
  for (const Case& c : std::vector<Case>{
           {"its address alone", {address}, false},
           {"its address, twice", {address, address}, false},
           {"an address its name signed in with", {record(BanType::IPAddress, Sha256Hex("ip-before"))}, true},
           {"its name", {record(BanType::Username, "sam")}, true},
           {"its machine and its address", {address, record(BanType::HWID, Sha256Hex("hw"))}, true},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RefusedTryIsRecorded(c.refusing, here), c.recorded);
  }
}

INSTANTIATE_TEST_SUITE_P(OtherRecords, IdentityBansTest, ::testing::Values(0, kOtherRecords));

}  // namespace identity_bans_test
}  // namespace
}  // namespace vek::server
