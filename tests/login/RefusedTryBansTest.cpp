// A refused try is not a sign-in, through the real server: a player refused only because the
// address he tried from is banned carries nothing of it home, while a banned name's tries still
// link the name to where it tried.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "login/BanScenarioServer.h"

namespace vek::startup_test {
namespace {
namespace refused_try_bans_test {

using Lines = BanScenarioServer::Lines;

const std::string kInnoHome = "127.0.0.2";
const std::string kVillainAddress = "127.0.0.3";
const std::string kBossAddress = "127.0.0.4";
const std::string kFar = "127.0.0.5";

TEST(RefusedTryBans, ATryRefusedAtABannedAddressDoesNotFollowThePlayerHome) {
  const auto inno_machine = Machine(0x11);
  const auto villain_machine = Machine(0x22);
  BanScenarioServer server({{"boss", "2"}, {"villain", "0"}, {"inno", "0"}});
  for (const auto& [name, address, machine] : {std::tuple{std::string("inno"), kInnoHome, inno_machine},
                                               {"villain", kVillainAddress, villain_machine}}) {
    auto player = server.SignIn(name, address, machine);
    ASSERT_NE(player, nullptr) << server.Log();
    server.Leave(player, name);
  }
  auto boss = server.SignIn("boss", kBossAddress, Machine(0x33));
  ASSERT_NE(boss, nullptr) << server.Log();
  EXPECT_EQ(BanScenarioServer::Answer(*boss, "/ban villain grief"),
            (Lines{"Succesfully performed IS/Dravlok on identity 'villain' - 3 ban records added",
                   "Names banned: [villain]"}));

  EXPECT_EQ(server.Outcome("inno", kVillainAddress, inno_machine), BannedFor("grief"));
  EXPECT_EQ(BanScenarioServer::Answer(*boss, "/alts inno"), (Lines{"Player 'inno' has no known alts"}));
  EXPECT_EQ(server.Outcome("inno", kInnoHome, inno_machine), "let in");
  EXPECT_EQ(server.Outcome("inno", kFar, inno_machine), "let in");

  // The banned name's try from afar is refused and links it to the machine it tried with.
  const auto new_machine = Machine(0x44);
  EXPECT_EQ(server.Outcome("villain", kFar, new_machine), BannedFor("grief"));
  EXPECT_EQ(BanScenarioServer::Answer(*boss, "/alts villain"),
            (Lines{"Player 'villain' has 1 alts: [inno]"}));
}

}  // namespace refused_try_bans_test
}  // namespace
}  // namespace vek::startup_test
