// A household through the real server: the administrator "boss" and the player "kid" play from one
// home address, each on a machine of its own, and boss bans kid, typed at home or from another
// address. Each client has a loopback address of its own choosing, so the server sees the
// household's one address as a real home router would show it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "login/BanScenarioServer.h"
#include "support/WaitFor.h"
#include "wire/packets/core.h"

namespace vek::startup_test {
namespace {
namespace household_bans_test {

const std::string kHome = "127.0.0.2";
const std::string kAway = "127.0.0.3";
const std::string kElsewhere = "127.0.0.4";

const std::vector<std::uint8_t> kBossMachine = Machine(0xB0);
const std::vector<std::uint8_t> kKidMachine = Machine(0xC1);
const std::vector<std::uint8_t> kNewMachine = Machine(0xD2);

const std::string kBanned = BannedFor("griefing");

// The server with local accounts: boss is of level Administrator, the others Regular.
class Household : public ::testing::TestWithParam<std::string>, public BanScenarioServer {
 protected:
  Household() : BanScenarioServer({{"boss", "2"}, {"kid", "0"}, {"newbie", "0"}}) {}
};

TEST_P(Household, ABanOfTheKidKeepsOutTheKidAndNobodyElseAtHome) {
  const std::string typed_from = GetParam();
  auto boss = SignIn("boss", kHome, kBossMachine);
  ASSERT_NE(boss, nullptr) << Log();
  auto kid = SignIn("kid", kHome, kKidMachine);
  ASSERT_NE(kid, nullptr) << Log();
  if (typed_from != kHome) {
    Leave(boss, "boss");
    boss = SignIn("boss", typed_from, kBossMachine);
    ASSERT_NE(boss, nullptr) << Log();
  }

  // Her own: her name, the home address (and the other one when she typed from there), her machine.
  const std::string own = typed_from == kHome ? "names [boss], 1 address(es), 1 machine(s)"
                                              : "names [boss], 2 address(es), 1 machine(s)";
  EXPECT_EQ(Answer(*boss, "/alts kid"), (Lines{"Player 'kid' has 1 alts: [boss]",
                                               "Left out of a /ban of this identity as your own (a ban never "
                                               "reaches the administrator who types it): " +
                                                   own}));
  EXPECT_EQ(Answer(*boss, "/ban kid griefing"),
            (Lines{"Succesfully performed IS/Dravlok on identity 'kid' - 2 ban records added",
                   "Names banned: [kid]",
                   "Left out as your own (a ban never reaches the administrator who types it): " + own}));
  EXPECT_EQ(Next<packets::core::NotifyDisconnect>(*kid).reason, "IS/Dravlok invoked");
  EXPECT_TRUE(kid->WaitClosed());
  EXPECT_TRUE(test::WaitFor([&] {
    return Log().find("Disconnected player 'kid': IS/Dravlok invoked") != std::string::npos;
  })) << Log();
  Leave(boss, "boss");

  struct Case {
    const char* who;
    std::string name, address;
    std::vector<std::uint8_t> machine;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"boss at home", "boss", kHome, kBossMachine, "let in"},
      {"kid at home", "kid", kHome, kKidMachine, kBanned},
      {"kid elsewhere on a new machine", "kid", kElsewhere, kNewMachine, kBanned},
      {"kid in other letters", "KID", kElsewhere, kNewMachine, kBanned},
      {"someone new at home", "newbie", kHome, kNewMachine, "let in"},
      {"someone new on kid's machine", "newbie", kElsewhere, kKidMachine, kBanned},
      {"boss where she typed the ban", "boss", typed_from, kBossMachine, "let in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    EXPECT_EQ(Outcome(c.name, c.address, c.machine), c.outcome) << Log();
  }
}

INSTANTIATE_TEST_SUITE_P(TypedFrom, Household, ::testing::Values(kHome, kAway),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param == kHome ? std::string("AtHome") : std::string("Away");
                         });

}  // namespace household_bans_test
}  // namespace
}  // namespace vek::startup_test
