// Guessing passwords on the game port: the failed sign-ins of one address are counted in the
// limiter the web API's account check shares, and once it is reached the handshake is refused
// without asking the authentication backend, while the owner on another address still signs in.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "http/FailedAttemptLimiter.h"
#include "login/SignInServer.h"
#include "testclient/SignIn.h"

namespace vek::test {
namespace {

using gpauth::AuthAccessLevelType;

std::string RefusalOf(const SignInServer& server, const std::string& from, const std::string& password) {
  testclient::ClientOptions options;
  options.tcp_local_address = from;
  options.udp_local_address = from;
  testclient::TestClient client("127.0.0.1", server.Port(), options);
  try {
    testclient::SignIn(client, "Owner", password);
  } catch (const testclient::SignInRefused& refused) {
    return refused.what();
  }
  return "";
}

TEST(PasswordGuessing, TheSixthWrongPasswordFromOneAddressIsRefusedWithoutAskingTheBackend) {
  SignInServer server([](server::CoreServerConfig&, SignInServer& s) {
    s.CreateAccount("owner", "right", AuthAccessLevelType::Regular);
  });
  for (std::size_t i = 0; i < server::kMaxFailedSignInsPerAddressAndName; ++i) {
    EXPECT_EQ(RefusalOf(server, "127.0.0.5", "guess" + std::to_string(i)), "Authentication failure: Invalid password");
  }
  ASSERT_EQ(server.AccountChecks(), server::kMaxFailedSignInsPerAddressAndName);

  EXPECT_EQ(RefusalOf(server, "127.0.0.5", "guess"), "Too many failed sign-in attempts, try again later");
  EXPECT_EQ(RefusalOf(server, "127.0.0.5", "right"), "Too many failed sign-in attempts, try again later");
  EXPECT_EQ(server.AccountChecks(), server::kMaxFailedSignInsPerAddressAndName) << "the backend was not asked";
  EXPECT_TRUE(server.WaitForLogLine(
      "Refused handshake for player 'Owner':127.0.0.5 - 'Too many failed sign-in attempts, try again later'"));

  EXPECT_EQ(RefusalOf(server, "127.0.0.6", "right"), "") << "the owner on another address signs in";
}

}  // namespace
}  // namespace vek::test
