// Sign-ins from one address cannot crowd out the others: that address never holds more than its
// share of the worker pool, while many honest players behind one address all still get in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/PlayerService.h"
#include "login/SignInServer.h"
#include "server/CoreServer.h"
#include "support/SanitizerBuild.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "wire/packets/login.h"

namespace vek::test {
namespace {
namespace sign_in_crowding_test {

using gpauth::AuthAccessLevelType;

constexpr int kCrowdingHandshakes = 200;
constexpr int kHonestCrowd = 400;
// Generous for a loaded machine; the honest sign-in needs a fraction of it.
constexpr auto kSignInWait = ScaledForSanitizer(std::chrono::seconds{60});

// The honest player gets in while every crowding handshake is still held by the backend: its
// turn did not wait for theirs.
TEST(SignInCrowding, AnotherAddressSignsInWhileOneAddressHoldsHandshakesOnAStalledBackend) {
  SignInServer server([](server::CoreServerConfig&, SignInServer& s) {
    s.CreateAccount("honest", "pw", AuthAccessLevelType::Regular);
  });
  server.Accounts().StallNamesStartingWith("crowd");
  std::vector<std::unique_ptr<testclient::TestClient>> crowd;
  for (int i = 0; i < kCrowdingHandshakes; ++i) {
    crowd.push_back(server.Connect());
    crowd.back()->Send(testclient::Handshake({"crowd" + std::to_string(i), "guess"}));
  }
  ASSERT_TRUE(WaitFor([&] { return server.Accounts().Stalled() > 0; }));

  testclient::ClientOptions options;
  options.tcp_local_address = "127.0.0.2";
  options.udp_local_address = "127.0.0.2";
  options.timeout = kSignInWait;
  auto honest = server.Connect(options);
  EXPECT_NO_THROW(testclient::SignIn(*honest, "honest", "pw"));
  const std::size_t held = server.Accounts().Stalled();
  EXPECT_GE(held, 1u);
  EXPECT_LE(held, server::kWorkerThreadCount / 2) << "one address held more than its share of the workers";
  // The answer reaches the client just before the player is counted online.
  EXPECT_TRUE(WaitFor([&] { return server.Services().players->CountOnlinePlayers() == 1u; }))
      << "only the honest player is online: no crowding handshake has ended yet";
}

// Many honest players behind one address (a LAN, a fleet of load bots) all get in: their
// handshakes wait their turn rather than being refused.
TEST(SignInCrowding, FourHundredSignInsFromOneAddressAllSucceed) {
  SignInServer server([](server::CoreServerConfig& config, SignInServer&) { config.auth.enabled = false; });
  std::vector<std::unique_ptr<testclient::TestClient>> bots;
  testclient::ClientOptions options;
  options.timeout = kSignInWait;
  for (int i = 0; i < kHonestCrowd; ++i) {
    bots.push_back(server.Connect(options));
    bots.back()->Send(testclient::Handshake({"bot" + std::to_string(i), ""}));
  }
  int signed_in = 0;
  for (auto& bot : bots) {
    try {
      testclient::AwaitSignIn(*bot);
      ++signed_in;
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
  }
  EXPECT_EQ(signed_in, kHonestCrowd);
  // The last answers reach their clients just before those players are counted online.
  EXPECT_TRUE(WaitFor([&] {
    return server.Services().players->CountOnlinePlayers() == static_cast<std::size_t>(kHonestCrowd);
  })) << "online: "
      << server.Services().players->CountOnlinePlayers();
}

}  // namespace sign_in_crowding_test
}  // namespace
}  // namespace vek::test
