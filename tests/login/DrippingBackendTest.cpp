// A roles service that sends its answer's head and then one byte every few seconds, never
// finishing: each sign-in's call to it ends by its deadline as if the service had hung, so the
// player joins without a role, and sign-ins held there free their places in time for a new address.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "login/SignInServer.h"
#include "server/CoreServer.h"
#include "support/HttpBackend.h"
#include "support/SanitizerBuild.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "wire/packets/login.h"

namespace vek::test {
namespace {
namespace dripping_backend_test {

// Addresses that, with their share each, hold every place where sign-ins wait on a backend.
constexpr int kHoldingAddresses =
    static_cast<int>(server::kBackendWaitPlaces / server::kBackendWaitsPerAddress);
constexpr int kPerAddress = static_cast<int>(server::kBackendWaitsPerAddress);
// Generous for a loaded machine; a drip, left alone, outlasts it by far.
constexpr auto kSignInWait = ScaledForSanitizer(std::chrono::seconds{90});

// The k-th holding address: 127.0.4.1, 127.0.4.2, ...
std::string HoldingAddress(int k) {
  return "127.0.4." + std::to_string(1 + k);
}

// A sign-in server whose roles service drips; threads enough to drip to every place at once and
// to a newcomer besides.
class DrippingRoles {
 public:
  DrippingRoles()
      : roles_(server::kBackendWaitPlaces + 8), server_([&](server::CoreServerConfig& config, SignInServer&) {
          config.roles.apiUrl = "127.0.0.1";
          config.roles.apiPort = roles_.Port();
          // Without accounts every sign-in still asks the roles service, and only that service.
          config.auth.enabled = false;
        }) {
    roles_.DripAnswers();
  }
  // Ends the drips before the server stops, so that a server that waits on them still stops.
  ~DrippingRoles() { roles_.Release(); }
  DrippingRoles(const DrippingRoles&) = delete;
  DrippingRoles& operator=(const DrippingRoles&) = delete;

  HttpBackend& Roles() { return roles_; }

  // Connects from the address and sends the handshake; the answer is left to the caller.
  std::unique_ptr<testclient::TestClient> BeginSignIn(const std::string& address, const std::string& name) {
    testclient::ClientOptions options = testclient::From(address);
    options.timeout = kSignInWait;
    auto client = server_.Connect(options);
    packets::login::HandshakeRequest request;
    request.username = name;
    request.hwid = testclient::kDefaultHwid;
    client->Send(request);
    return client;
  }

  std::string Log() const { return server_.Log(); }

 private:
  HttpBackend roles_;
  SignInServer server_;
};

TEST(DrippingBackend, ASignInEndsByItsRolesCallsDeadlineAndThePlayerJoinsWithoutARole) {
  DrippingRoles server;
  const auto alice = server.BeginSignIn("127.0.0.1", "alice");
  ASSERT_TRUE(WaitFor([&] { return server.Roles().Dripping() == 1; }, kSignInWait)) << server.Log();

  const testclient::SignedIn answer = testclient::AwaitSignIn(*alice);
  EXPECT_TRUE(answer.response.name_prefixes.empty()) << "the role came from a drip that never ended";
  EXPECT_TRUE(WaitFor([&] { return server.Roles().Dripping() == 0; }, kSignInWait))
      << "the server still reads the drip it gave up on";
}

TEST(DrippingBackend, ANewAddressSignsInWhileEveryBackendPlaceHoldsADrippingCall) {
  DrippingRoles server;
  std::vector<std::unique_ptr<testclient::TestClient>> holders;
  for (int k = 0; k < kHoldingAddresses; ++k) {
    for (int i = 0; i < kPerAddress; ++i) {
      holders.push_back(server.BeginSignIn(HoldingAddress(k), "holder" + std::to_string(holders.size())));
    }
  }
  // Every holder's call has reached the drip, so each place has been held by one.
  ASSERT_TRUE(WaitFor([&] { return server.Roles().Requests().size() >= holders.size(); }, kSignInWait))
      << "roles calls so far: " << server.Roles().Requests().size();

  const auto newcomer = server.BeginSignIn("127.0.5.1", "newcomer");
  ASSERT_NO_THROW(testclient::AwaitSignIn(*newcomer)) << server.Log();
  for (auto& holder : holders) EXPECT_NO_THROW(testclient::AwaitSignIn(*holder));
}

}  // namespace dripping_backend_test
}  // namespace
}  // namespace vek::test
