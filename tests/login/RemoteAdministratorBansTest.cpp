// A ban of a household with a remote account service, which tells an account's rights only as it
// signs in: an administrator online with her rights is left out, and one offline, whose rights
// nobody can check, is named as such, with the way to spare them (the administrators file).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/BanType.h"
#include "core/PlayerService.h"
#include "core/Sha256Hex.h"
#include "login/BanScenarioServer.h"
#include "login/BanService.h"
#include "login/SignInServer.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"

namespace vek::test {
namespace {
namespace remote_administrator_bans_test {

using gpauth::AuthAccessLevelType;
using Lines = std::vector<std::string>;
using startup_test::BanScenarioServer;

const std::string kHome = "127.0.0.2";
const std::string kAway = "127.0.0.3";
const std::string kPassword = "pw";

const std::string kUnchecked =
    "without a check of their rights (offline, and the account service tells them only at a sign-in; "
    "list every administrator in admins.txt to spare them): [mia]";

// The hardware-id text of a machine id of one repeated byte, as the identity and ban stores hash it.
std::string MachineText(std::uint8_t which) {
  std::string text;
  for (int i = 0; i < 16; ++i) text += fmt::format("{:02x}", which);
  return text;
}

class RemoteAdministratorBans : public ::testing::Test {
 protected:
  RemoteAdministratorBans() {
    server_.CreateAccount("boss", kPassword, AuthAccessLevelType::Administrator);
    server_.CreateAccount("alice", kPassword, AuthAccessLevelType::Administrator);
    server_.CreateAccount("mia", kPassword, AuthAccessLevelType::God);
    server_.CreateAccount("kid", kPassword, AuthAccessLevelType::Regular);
  }

  std::unique_ptr<testclient::TestClient> SignIn(const std::string& name, const std::string& address,
                                                 std::uint8_t machine) {
    auto client = server_.Connect(testclient::From(address));
    testclient::SignIn(*client,
                       testclient::SignInRequest{name, kPassword, std::vector<std::uint8_t>(16, machine)});
    return client;
  }
  void Leave(std::unique_ptr<testclient::TestClient>& client, const std::string& name) {
    client->Close();
    client.reset();
    ASSERT_TRUE(WaitFor([&] { return server_.Services().players->FindPlayerByName(name) == nullptr; }));
  }

  SignInServer server_;
};

TEST_F(RemoteAdministratorBans, AnAdministratorOnlineIsLeftOutAndOneOfflineIsNamedAsUnchecked) {
  // alice plays on at home; mia and kid played there and left.
  auto alice = SignIn("alice", kHome, 0xA1);
  for (const auto& [name, machine] : {std::pair{std::string("mia"), 0xA2}, {"kid", 0xC1}}) {
    auto player = SignIn(name, kHome, static_cast<std::uint8_t>(machine));
    Leave(player, name);
  }
  auto boss = SignIn("boss", kAway, 0xB0);

  EXPECT_EQ(BanScenarioServer::Answer(*boss, "/alts kid"),
            (Lines{"Player 'kid' has 2 alts: [alice, mia]",
                   "Left out of a /ban of this identity as administrators: [alice]",
                   "Banned by a /ban of this identity " + kUnchecked}));
  // Her name, kid's and mia's machines: the home address is alice's, left out with her.
  EXPECT_EQ(
      BanScenarioServer::Answer(*boss, "/ban kid grief"),
      (Lines{"Succesfully performed IS/Dravlok on identity 'kid' - 4 ban records added",
             "Names banned: [kid, mia]", "Left out as administrators: [alice]", "Banned " + kUnchecked}));
  server::BanService& bans = *server_.Services().bans;
  EXPECT_TRUE(bans.GetActiveBansOfType(BanType::Username, "alice").empty());
  EXPECT_TRUE(bans.GetActiveBansOfType(BanType::IPAddress, Sha256Hex(kHome)).empty());
  EXPECT_TRUE(bans.GetActiveBansOfType(BanType::HWID, Sha256Hex(MachineText(0xA1))).empty());
  EXPECT_EQ(bans.GetActiveBansOfType(BanType::Username, "mia").size(), 1u);

  // Listed in the administrators file, she is left out as well.
  server_.WriteFile("admins.txt", "mia\n");
  EXPECT_EQ(BanScenarioServer::Answer(*boss, "/alts kid"),
            (Lines{"Player 'kid' has 2 alts: [alice, mia]",
                   "Left out of a /ban of this identity as administrators: [alice, mia]"}));
}

}  // namespace remote_administrator_bans_test
}  // namespace
}  // namespace vek::test
