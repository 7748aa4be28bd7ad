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

using Lines = BanScenarioServer::Lines;

const std::string kHome = "127.0.0.2";
const std::string kAway = "127.0.0.3";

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

}  // namespace
}  // namespace vek::startup_test
