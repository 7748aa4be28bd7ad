// A ban never reaches an administrator it does not name, through the real server: neither the one
// who types it, after a try on the banned player's machine, nor the other administrators who play
// from the banned player's address, whose rights the ban learns from their accounts or their
// sign-ins. An administrator the ban names is banned as anyone is.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "login/BanScenarioServer.h"

namespace vek::startup_test {
namespace {
namespace administrator_bans_test {

using Lines = BanScenarioServer::Lines;

const std::string kHome = "127.0.0.2";
const std::string kAway = "127.0.0.3";
const std::string kElsewhere = "127.0.0.4";
const std::string kCafe = "127.0.0.5";

// who labels the trace; outcome is the exact text server.Outcome returns, either "let in" or
// BannedFor(reason).
struct Case {
  const char* who;
  std::string name, address;
  std::vector<std::uint8_t> machine;
  std::string outcome;
};

// On a mismatch the server's log is printed, so the cause of a refusal or admission is visible.
void ExpectOutcomes(BanScenarioServer& server, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    EXPECT_EQ(server.Outcome(c.name, c.address, c.machine), c.outcome) << server.Log();
  }
}

TEST(AdministratorBans, TheAdministratorWhoTriedOnTheBannedMachineStaysFreeAndAPlayerThereStaysOut) {
  const auto boss_machine = Machine(0xB0);
  const auto kid_machine = Machine(0xC1);
  const auto mom_machine = Machine(0xD2);
  // boss's account has level "2"; kid's and mom's have "0".
  BanScenarioServer server({{"boss", "2"}, {"kid", "0"}, {"mom", "0"}});
  auto boss = server.SignIn("boss", kHome, boss_machine);
  ASSERT_NE(boss, nullptr) << server.Log();
  auto kid = server.SignIn("kid", kHome, kid_machine);
  ASSERT_NE(kid, nullptr) << server.Log();
  // kid leaves before the ban, so the ban cannot find kid online.
  server.Leave(kid, "kid");

  // The reply counts the records written and names only kid as banned. It lists what was left out
  // as boss's own: her name, one address and one machine.
  EXPECT_EQ(
      BanScenarioServer::Answer(*boss, "/ban kid griefing"),
      (Lines{"Succesfully performed IS/Dravlok on identity 'kid' - 2 ban records added",
             "Names banned: [kid]",
             "Left out as your own (a ban never reaches the administrator who types it): names [boss], 1 "
             "address(es), 1 machine(s)"}));
  server.Leave(boss, "boss");

  // After the ban, boss is let in from any pairing, including kid's machine at home. mom is
  // refused both on kid's machine and on her own machine at the same address.
  ExpectOutcomes(server, {
                             {"boss once on kid's machine at home", "boss", kHome, kid_machine, "let in"},
                             {"boss on her own machine at home", "boss", kHome, boss_machine, "let in"},
                             {"boss on her own machine away", "boss", kAway, boss_machine, "let in"},
                             {"kid at home", "kid", kHome, kid_machine, BannedFor("griefing")},
                             {"mom on kid's machine", "mom", kHome, kid_machine, BannedFor("griefing")},
                             {"mom, once seen on it, on her own machine", "mom", kHome, mom_machine,
                              BannedFor("griefing")},
                         });
}

TEST(AdministratorBans, ABanLeavesOutTheAdministratorsItDoesNotNameAndBansTheOneItNames) {
  const auto alice_machine = Machine(0xA1);
  const auto bob_machine = Machine(0xB2);
  const auto kid_machine = Machine(0xC3);
  const auto boss_machine = Machine(0xD4);
  // Levels as strings: alice "3", bob2 "2", kid2 "0", boss "2".
  BanScenarioServer server({{"alice", "3"}, {"bob2", "2"}, {"kid2", "0"}, {"boss", "2"}});
  // alice stays online; bob2's rights are known from his account alone.
  auto alice = server.SignIn("alice", kHome, alice_machine);
  ASSERT_NE(alice, nullptr) << server.Log();
  // bob2 and kid2 sign in at home on their own machines and leave. kid2's identity thus links to
  // alice and bob2 through kHome while bob2 is offline.
  for (const auto& [name, machine] : {std::pair{std::string("bob2"), bob_machine}, {"kid2", kid_machine}}) {
    auto player = server.SignIn(name, kHome, machine);
    ASSERT_NE(player, nullptr) << server.Log();
    server.Leave(player, name);
  }
  // boss signs in from kElsewhere, so the ban has no address of boss's to leave out.
  auto boss = server.SignIn("boss", kElsewhere, boss_machine);
  ASSERT_NE(boss, nullptr) << server.Log();

  // /alts names both home users as kid2's alts and says in advance which of them a ban would leave
  // out.
  EXPECT_EQ(BanScenarioServer::Answer(*boss, "/alts kid2"),
            (Lines{"Player 'kid2' has 2 alts: [alice, bob2]",
                   "Left out of a /ban of this identity as administrators: [alice, bob2]"}));
  // The ban writes 2 records and names only kid2; alice (online) and bob2 (known from his account)
  // are left out as administrators.
  EXPECT_EQ(BanScenarioServer::Answer(*boss, "/ban kid2 grief"),
            (Lines{"Succesfully performed IS/Dravlok on identity 'kid2' - 2 ban records added",
                   "Names banned: [kid2]", "Left out as administrators: [alice, bob2]"}));
  server.Leave(alice, "alice");
  ExpectOutcomes(server,
                 {
                     {"alice at home", "alice", kHome, alice_machine, "let in"},
                     {"bob2 at home", "bob2", kHome, bob_machine, "let in"},
                     {"kid2 at home", "kid2", kHome, kid_machine, BannedFor("grief")},
                     {"kid2 elsewhere on a new machine", "kid2", kCafe, Machine(0xEE), BannedFor("grief")},
                 });

  // Naming bob2 bans him despite his level, writes 4 records and bans kid2 with him. alice, still
  // unnamed, is again left out.
  EXPECT_EQ(BanScenarioServer::Answer(*boss, "/ban bob2 abuse"),
            (Lines{"Succesfully performed IS/Dravlok on identity 'bob2' - 4 ban records added",
                   "Names banned: [bob2, kid2]", "Left out as administrators: [alice]"}));
  ExpectOutcomes(server, {
                             {"bob2 named", "bob2", kHome, bob_machine, BannedFor("abuse")},
                             {"alice at home", "alice", kHome, alice_machine, "let in"},
                         });
}

}  // namespace administrator_bans_test
}  // namespace
}  // namespace vek::startup_test
