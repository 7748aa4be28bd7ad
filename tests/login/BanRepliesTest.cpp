// What the answers to /ban and /unban tell the administrator who types them, through the real
// server: a household plays from one home address, each member on a machine of its own, and the
// answer names whom the command reached: a ban of her own name is refused, the banned players who
// stay online until their next sign-in are named, and so is every name an unban lets back in.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "login/BanScenarioServer.h"
#include "wire/packets/core.h"

namespace vek::startup_test {
namespace {
namespace ban_replies_test {

using Lines = BanScenarioServer::Lines;

const std::string kHome = "127.0.0.2";
const std::string kAway = "127.0.0.3";
const std::string kSchool = "127.0.0.4";
const std::string kElsewhere = "127.0.0.5";

class BanReplies : public ::testing::Test, public BanScenarioServer {
 protected:
  BanReplies() : BanScenarioServer({{"boss", "2"}, {"kid", "0"}, {"sis", "0"}, {"mia", "0"}, {"zed", "0"}}) {}

  std::unique_ptr<testclient::TestClient> AtHome(const std::string& name, std::uint8_t machine) {
    auto client = SignIn(name, kHome, Machine(machine));
    EXPECT_NE(client, nullptr) << Log();
    return client;
  }
};

// boss meant to type bob: a ban of her own name bans nobody, her household included.
TEST_F(BanReplies, ABanOfTheTypistsOwnNameIsRefusedAndBansNobody) {
  auto boss = AtHome("boss", 0xB0);
  auto kid = AtHome("kid", 0xC1);
  auto sis = AtHome("sis", 0xC2);
  for (const char* typed : {"boss", "BOSS"}) {
    EXPECT_EQ(Answer(*boss, std::string("/ban ") + typed + " \"x\""),
              Lines{std::string("Nothing was banned: '") + typed +
                    "' is your own name, and a ban never reaches the administrator who types it"});
  }
  EXPECT_EQ(Answer(*boss, "/allbans"), Lines{});
  Leave(kid, "kid");
  EXPECT_EQ(Outcome("kid", kHome, Machine(0xC1)), "let in");
}

// kid is disconnected by the ban; sis, swept in by the same ban at the same home, plays on until she
// next signs in, and the answer says so.
TEST_F(BanReplies, ABanNamesTheBannedPlayersWhoStayOnline) {
  auto kid = AtHome("kid", 0xC1);
  auto sis = AtHome("sis", 0xC2);
  auto boss = SignIn("boss", kAway, Machine(0xB0));
  ASSERT_NE(boss, nullptr) << Log();
  EXPECT_EQ(
      Answer(*boss, "/ban kid griefing"),
      (Lines{"Succesfully performed IS/Dravlok on identity 'kid' - 5 ban records added",
             "Names banned: [kid, sis]", "Banned but still online (refused at their next sign-in): [sis]"}));
  EXPECT_EQ(Next<packets::core::NotifyDisconnect>(*kid).reason, "IS/Dravlok invoked");
  Leave(sis, "sis");
  EXPECT_EQ(Outcome("sis", kHome, Machine(0xC2)), BannedFor("griefing"));
}

// An unban lifts the bans of the whole identity of the name typed, whoever the ban named: the answer
// names every name it lets back in, the one the ban was typed against too.
TEST_F(BanReplies, AnUnbanNamesEveryNameItLetsBackIn) {
  for (const auto& [name, machine] : {std::pair{std::string("mia"), 0xA1}, {"zed", 0xA2}}) {
    auto player = AtHome(name, static_cast<std::uint8_t>(machine));
    Leave(player, name);
  }
  auto boss = SignIn("boss", kAway, Machine(0xB0));
  ASSERT_NE(boss, nullptr) << Log();
  EXPECT_EQ(Answer(*boss, "/ban mia spam"),
            (Lines{"Succesfully performed IS/Dravlok on identity 'mia' - 5 ban records added",
                   "Names banned: [mia, zed]"}));
  EXPECT_EQ(Answer(*boss, "/unban zed"),
            (Lines{"Success: removed 5 ban record(s)", "Names let back in: [mia, zed]"}));
  EXPECT_EQ(Outcome("mia", kHome, Machine(0xA1)), "let in");
  EXPECT_EQ(Answer(*boss, "/unban zed"), Lines{"The identity specified has no ban entries"});
}

// kid plays at home and at school, on a machine of his own at each; sis plays at home. The ban of
// kid sweeps her in; her unban lifts what her identity reaches (her name, kid's, the home address,
// their home machines), but not kid's school nor his machine there: she is let back in, kid stays
// refused, and the answer says so and what lifts his bans, not that both may come back.
TEST_F(BanReplies, AnUnbanOfASweptInNameNamesWhoStaysRefused) {
  struct Visit {
    std::string name, address;
    std::uint8_t machine;
  };
  for (const Visit& v : {Visit{"kid", kHome, 0xC1}, Visit{"kid", kSchool, 0xC3}, Visit{"sis", kHome, 0xC2}}) {
    auto player = SignIn(v.name, v.address, Machine(v.machine));
    ASSERT_NE(player, nullptr) << Log();
    Leave(player, v.name);
  }
  auto boss = SignIn("boss", kAway, Machine(0xB0));
  ASSERT_NE(boss, nullptr) << Log();
  EXPECT_EQ(Answer(*boss, "/ban kid griefing"),
            (Lines{"Succesfully performed IS/Dravlok on identity 'kid' - 7 ban records added",
                   "Names banned: [kid, sis]"}));

  EXPECT_EQ(Answer(*boss, "/unban sis"),
            (Lines{"Success: removed 5 ban record(s)", "Names let back in: [sis]",
                   "Still refused by bans this /unban did not reach (type /unban with each name to lift "
                   "them): [kid]"}));
  struct Case {
    const char* who;
    Visit visit;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"sis at home", {"sis", kHome, 0xC2}, "let in"},
      {"kid at home", {"kid", kHome, 0xC1}, BannedFor("griefing")},
      {"kid at school", {"kid", kSchool, 0xC3}, BannedFor("griefing")},
      {"kid from a new place", {"kid", kElsewhere, 0xD4}, BannedFor("griefing")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    EXPECT_EQ(Outcome(c.visit.name, c.visit.address, Machine(c.visit.machine)), c.outcome) << Log();
  }

  EXPECT_EQ(Answer(*boss, "/unban kid"),
            (Lines{"Success: removed 2 ban record(s)", "Names let back in: [kid]"}));
  EXPECT_EQ(Outcome("kid", kSchool, Machine(0xC3)), "let in");
}

}  // namespace ban_replies_test
}  // namespace
}  // namespace vek::startup_test
