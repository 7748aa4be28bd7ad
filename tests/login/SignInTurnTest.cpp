// A new address's turn beside a crowd of addresses that each keep one sign-in queued on a slow
// roles service: every backend-wait place is taken, and each address signs in again as soon as it
// is answered, yet the new address reaches the service within one round of the crowd, before any
// sign-in queued after its own.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "login/SignInServer.h"
#include "server/CoreServer.h"
#include "support/GatedBackend.h"
#include "support/SanitizerBuild.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "wire/packets/login.h"

namespace vek::test {
namespace {
namespace sign_in_turn_test {

using gpauth::AuthAccessLevelType;

// Addresses of the crowd beyond those that fill the places: their sign-ins wait in the queue.
constexpr int kQueuedAddresses = 16;
constexpr int kCrowdAddresses = static_cast<int>(server::kBackendWaitPlaces) + kQueuedAddresses;
// Rounds the test lets the crowd sign in before giving up on the new address: two are plenty for a
// fair server, and each address needs a name of its own for each.
constexpr int kRounds = 2;
constexpr const char* kNewAddress = "127.0.99.1";
constexpr const char* kNewName = "newcomer";
constexpr const char* kPassword = "pw";
// Generous for a loaded machine: every sign-in is answered once the backend answers.
constexpr auto kSignInWait = ScaledForSanitizer(std::chrono::seconds{90});

std::string CrowdName(int k, int n) {
  return "crowd" + std::to_string(k) + "x" + std::to_string(n);
}

// The name a roles request asks for: the last segment of its path.
std::string NameOf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// Answers whatever the gate still holds when the test ends early, before the server stops.
struct OpenAtEnd {
  GatedBackend& gate;
  ~OpenAtEnd() { gate.Open(); }
};

TEST(SignInTurn, ANewAddressReachesTheRolesServiceBeforeAnySignInQueuedAfterItsOwn) {
  GatedBackend roles(kVipRole, "");
  // Whose sign-in each name is: the crowd's address index.
  std::map<std::string, int> address_of;
  SignInServer server([&](server::CoreServerConfig& config, SignInServer& s) {
    config.roles.apiUrl = "127.0.0.1";
    config.roles.apiPort = roles.Port();
    s.CreateAccount(kNewName, kPassword, AuthAccessLevelType::Regular);
    for (int k = 0; k < kCrowdAddresses; ++k) {
      for (int n = 0; n <= kRounds; ++n) {
        s.CreateAccount(CrowdName(k, n), kPassword, AuthAccessLevelType::Regular);
        address_of[CrowdName(k, n)] = k;
      }
    }
  });
  const OpenAtEnd open_at_end{roles};

  const auto sign_in_from = [&](const std::string& address, const std::string& name) {
    testclient::ClientOptions options = testclient::From(address);
    options.timeout = kSignInWait;
    auto client = server.Connect(options);
    client->Send(testclient::Handshake({name, kPassword}));
    return client;
  };
  std::vector<std::unique_ptr<testclient::TestClient>> crowd;
  std::vector<int> signed_in(kCrowdAddresses, 0);
  for (int k = 0; k < kCrowdAddresses; ++k) crowd.push_back(sign_in_from(CrowdAddress(k), CrowdName(k, 0)));
  ASSERT_TRUE(WaitFor([&] { return roles.Held() == server::kBackendWaitPlaces; }, kSignInWait))
      << "roles requests waiting at once: " << roles.Held();

  const std::size_t asked_before = roles.Arrivals().size();
  const auto newcomer = sign_in_from(kNewAddress, kNewName);
  const auto newcomer_arrived = [&] {
    const auto arrivals = roles.Arrivals();
    for (std::size_t i = asked_before; i < arrivals.size(); ++i) {
      if (NameOf(arrivals[i]) == kNewName) return true;
    }
    return false;
  };
  // Queued behind the rest of the crowd; or gone on already, where the server gave up on roles
  // requests held longer than it waits for one and so freed places of its own.
  ASSERT_TRUE(WaitFor([&] { return server.QueuedSignIns() == kQueuedAddresses + 1 || newcomer_arrived(); },
                      kSignInWait))
      << "sign-ins queued: " << server.QueuedSignIns();

  // One answer at a time: the address answered signs in again at once, under its next name (so
  // after the new address queued), and the place it left is taken again before the next answer.
  for (int answer = 0; answer < kRounds * kCrowdAddresses && !newcomer_arrived(); ++answer) {
    const std::string released = roles.ReleaseOne();
    ASSERT_FALSE(released.empty()) << "no roles request was held";
    if (NameOf(released) == kNewName) break;
    const auto it = address_of.find(NameOf(released));
    ASSERT_NE(it, address_of.end()) << released;
    const int k = it->second;
    ASSERT_NO_THROW(testclient::AwaitSignIn(*crowd[k])) << released;
    if (++signed_in[k] > kRounds) continue;
    crowd[k] = sign_in_from(CrowdAddress(k), CrowdName(k, signed_in[k]));
    ASSERT_TRUE(WaitFor([&] { return roles.Held() == server::kBackendWaitPlaces; }, kSignInWait))
        << "roles requests waiting at once: " << roles.Held();
  }

  ASSERT_TRUE(newcomer_arrived()) << "the new address waited more than " << kRounds << " rounds of the crowd";
  std::size_t ahead = 0;
  std::vector<std::string> queued_later;
  const auto arrivals = roles.Arrivals();
  for (std::size_t i = asked_before; i < arrivals.size() && NameOf(arrivals[i]) != kNewName; ++i) {
    ++ahead;
    if (!NameOf(arrivals[i]).ends_with("x0")) queued_later.push_back(NameOf(arrivals[i]));
  }
  EXPECT_LE(ahead, static_cast<std::size_t>(kQueuedAddresses));
  EXPECT_TRUE(queued_later.empty()) << queued_later.size()
                                    << " sign-ins queued after the new address's went first, "
                                    << "the first " << queued_later.front();
  roles.Open();
  EXPECT_NO_THROW(testclient::AwaitSignIn(*newcomer));
}

}  // namespace sign_in_turn_test
}  // namespace
}  // namespace vek::test
