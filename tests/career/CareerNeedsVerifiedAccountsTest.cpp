// The career keeps money under the user name; with authentication off anyone could sign in under
// another player's name, so the server runs without the career and says why.
#include <gtest/gtest.h>

#include <string>

#include "career/CareerCommandSteps.h"
#include "wire/packets/career.h"

namespace vek::test {
namespace {
namespace career_needs_verified_accounts_test {

TEST(CareerNeedsVerifiedAccounts, WithAuthenticationOffTheCareerIsOffAndNothingReachesTheBackend) {
  CareerServer server([](server::CoreServerConfig& config, FakeCareerBackend& fake) {
    config.auth.enabled = false;
    fake.Update([](FakeCareerStore& store) {
      AddCommandPlayer(store, "alice").cash = 100000;
      AddCommandPlayer(store, "bob").cash = 100000;
      store.stock = {{100, "stock_car", "default", 1000, std::vector<std::uint8_t>(408)}};
    });
  });
  EXPECT_TRUE(server.WaitForLogLine(
      "[error] vek::OnlineCareerService => Authentication is off, so no player's user name is verified and "
      "anyone could spend another player's career money - disabling online career."))
      << server.Log();

  // Anyone may sign in as "bob" now; nothing of bob's career may move.
  CommandPlayer impostor{server.Connect(), 0};
  impostor.id = testclient::SignIn(*impostor.client, "bob").id;
  impostor.client->Send(packets::career::NotifyVehiclePurchased{100});
  impostor.client->Send(packets::career::NotifyVehicleSold{1});
  for (const std::string command : {"pay", "shop", "bl"}) {
    impostor.Type("/" + command + " alice 5000");
    EXPECT_EQ(AwaitLine(impostor, "Unknown command"), "Unknown command: /" + command);
  }
  Barrier(impostor, "after the career lines");

  EXPECT_TRUE(server.Career().Journal().empty()) << server.Career().Journal().front().target;
  EXPECT_EQ(server.Career().Snapshot().players.at("bob").cash, 100000u);
}

}  // namespace career_needs_verified_accounts_test
}  // namespace
}  // namespace vek::test
