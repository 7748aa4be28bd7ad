// Sign-ins from many addresses wait on a slow backend side by side rather than a few at a time:
// a new player's sign-in does not queue behind every other address's backend round trip. What
// waits on one backend at once is bounded, so the server never floods its own backend, and one
// address holds no more than its share of those places.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/PlayerService.h"
#include "login/SignInServer.h"
#include "server/CoreServer.h"
#include "support/GatedBackend.h"
#include "support/SanitizerBuild.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "wire/packets/login.h"

namespace vek::test {
namespace {
namespace sign_in_capacity_test {

using gpauth::AuthAccessLevelType;

// Addresses with one sign-in each: more than the server lets wait on a backend at once.
constexpr int kCrowdAddresses = static_cast<int>(server::kBackendWaitPlaces) + 16;
// Sign-ins behind one address (a LAN), more than its share.
constexpr int kLanSignIns = 8;
constexpr const char* kLanAddress = "127.0.0.2";
constexpr const char* kPassword = "pw";
// Generous for a loaded machine: every sign-in is answered once the backend answers.
constexpr auto kSignInWait = ScaledForSanitizer(std::chrono::seconds{90});

// Answers whatever the gate still holds when the test ends early, before the server stops.
struct OpenAtEnd {
  GatedBackend& gate;
  ~OpenAtEnd() { gate.Open(); }
};

TEST(SignInCapacity, SignInsFromManyAddressesWaitOnTheRolesServiceSideBySideUpToTheBound) {
  GatedBackend roles(kVipRole, "");
  // Role lookups go by the verified name, so the LAN's sign-ins are told apart by theirs.
  roles.Count("/roles/lan");
  std::vector<std::string> crowd_names;
  for (int k = 0; k < kCrowdAddresses; ++k) crowd_names.push_back("crowd" + std::to_string(k));
  std::vector<std::string> lan_names;
  for (int i = 0; i < kLanSignIns; ++i) lan_names.push_back("lan" + std::to_string(i));
  SignInServer server([&](server::CoreServerConfig& config, SignInServer& s) {
    config.roles.apiUrl = "127.0.0.1";
    config.roles.apiPort = roles.Port();
    for (const auto& names : {crowd_names, lan_names}) {
      for (const std::string& name : names) s.CreateAccount(name, kPassword, AuthAccessLevelType::Regular);
    }
  });
  const OpenAtEnd open_at_end{roles};

  std::vector<std::unique_ptr<testclient::TestClient>> clients;
  const auto sign_in_from = [&](const std::string& address, const std::string& name) {
    testclient::ClientOptions options = testclient::From(address);
    options.timeout = kSignInWait;
    clients.push_back(server.Connect(options));
    clients.back()->Send(testclient::Handshake({name, kPassword}));
  };
  for (const std::string& name : lan_names) sign_in_from(kLanAddress, name);
  for (int k = 0; k < kCrowdAddresses; ++k) sign_in_from(CrowdAddress(k), crowd_names[k]);

  ASSERT_TRUE(WaitFor([&] { return roles.Held() == server::kBackendWaitPlaces; }, kSignInWait))
      << "roles requests waiting at once: " << roles.Held();
  EXPECT_LE(roles.Held("/roles/lan"), server::kBackendWaitsPerAddress);

  roles.Open();
  int signed_in = 0;
  int with_role = 0;
  for (auto& client : clients) {
    try {
      const testclient::SignedIn answer = testclient::AwaitSignIn(*client);
      ++signed_in;
      // A roles request the server gave up on (its deadline) leaves the player without the
      // role: that is how a server with too few places fills them, a few per time-out.
      const auto& prefixes = answer.response.name_prefixes;
      if (!prefixes.empty() && prefixes.front().prefix == "VIP") ++with_role;
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
  }
  EXPECT_EQ(signed_in, kCrowdAddresses + kLanSignIns)
      << "queued sign-ins waited their turn, none was refused";
  EXPECT_EQ(with_role, kCrowdAddresses + kLanSignIns)
      << "every sign-in got its role: no roles request waited until the server gave up on it";
  EXPECT_EQ(roles.MostHeld(), server::kBackendWaitPlaces) << "the server sent more than its bound at once";
  EXPECT_LE(roles.MostHeld("/roles/lan"), server::kBackendWaitsPerAddress)
      << "one address held more than its share of the places";
}

}  // namespace sign_in_capacity_test
}  // namespace
}  // namespace vek::test
