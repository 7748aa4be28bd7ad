// Guessing passwords on the game port: the failed sign-ins of one address are counted in the
// limiter the web API's account check shares, and once it is reached the handshake is refused
// without asking the authentication backend, while the owner on another address still signs in.
// The shared server password is guarded the same way. Guesses spread over many addresses fill
// the name's ceiling, which still leaves the owner's own address open.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Sha256Hex.h"
#include "login/FailedAttemptLimiter.h"
#include "login/SignInServer.h"
#include "testclient/SignIn.h"

namespace vek::test {
namespace {
namespace password_guessing_test {

using gpauth::AuthAccessLevelType;

constexpr const char* kLimited = "Too many failed sign-in attempts, try again later";

std::string RefusalOf(const SignInServer& server, const std::string& from, const std::string& password) {
  testclient::ClientOptions options = testclient::From(from);
  testclient::TestClient client("127.0.0.1", server.Port(), options);
  try {
    testclient::SignIn(client, "Owner", password);
  } catch (const testclient::SignInRefused& refused) {
    return refused.what();
  }
  return "";
}

// One road to a password check: the account (checked by the backend) or the shared server password.
struct Road {
  const char* name;
  bool shared_password;
  const char* wrong_answer;
};

void PrintTo(const Road& road, std::ostream* os) {
  *os << road.name;
}

class PasswordGuessing : public ::testing::TestWithParam<Road> {
 protected:
  static SignInServer::Prepare Prepare(bool shared_password) {
    return [shared_password](server::CoreServerConfig& config, SignInServer& s) {
      s.CreateAccount("owner", "right", AuthAccessLevelType::Regular);
      if (shared_password) {
        config.auth.enabled = false;
        config.multiplayer.passwordProtected = true;
        config.multiplayer.serverPassword = Sha256Hex("right");
      }
    };
  }
};

TEST_P(PasswordGuessing, TheSixthWrongPasswordFromOneAddressIsRefusedWithoutCheckingIt) {
  const Road& road = GetParam();
  SignInServer server(Prepare(road.shared_password));
  for (std::size_t i = 0; i < server::kMaxFailedSignInsPerAddressAndName; ++i) {
    EXPECT_EQ(RefusalOf(server, "127.0.0.5", "guess" + std::to_string(i)), road.wrong_answer);
  }
  if (!road.shared_password) ASSERT_EQ(server.AccountChecks(), server::kMaxFailedSignInsPerAddressAndName);

  EXPECT_EQ(RefusalOf(server, "127.0.0.5", "guess"), kLimited);
  // The right password is not even looked at: a guesser learns nothing from the answer.
  EXPECT_EQ(RefusalOf(server, "127.0.0.5", "right"), kLimited);
  if (!road.shared_password) {
    EXPECT_EQ(server.AccountChecks(), server::kMaxFailedSignInsPerAddressAndName)
        << "the backend was not asked";
  }
  EXPECT_TRUE(server.WaitForLogLine(std::string("Refused handshake for player 'Owner':127.0.0.5 - '") +
                                    kLimited + "'"));

  EXPECT_EQ(RefusalOf(server, "127.0.0.6", "right"), "") << "the owner on another address signs in";
}

INSTANTIATE_TEST_SUITE_P(Roads, PasswordGuessing,
                         ::testing::Values(Road{"Account", false, "Authentication failure: Invalid password"},
                                           Road{"SharedPassword", true, "Authorization failure"}),
                         [](const ::testing::TestParamInfo<Road>& info) {
                           return std::string(info.param.name);
                         });

// 20 addresses x 5 wrong passwords fill the name's ceiling: a stranger's address is refused, the
// address the owner signed in from before is not.
TEST(PasswordGuessingFromManyAddresses, TheOwnerStillSignsInFromTheAddressSheUsedBefore) {
  SignInServer server([](server::CoreServerConfig&, SignInServer& s) {
    s.CreateAccount("owner", "right", AuthAccessLevelType::Administrator);
  });
  ASSERT_EQ(RefusalOf(server, "127.0.0.6", "right"), "");
  constexpr std::size_t kAddresses =
      server::kMaxFailedSignInsPerName / server::kMaxFailedSignInsPerAddressAndName;
  for (std::size_t a = 0; a < kAddresses; ++a) {
    for (std::size_t i = 0; i < server::kMaxFailedSignInsPerAddressAndName; ++i) {
      ASSERT_EQ(RefusalOf(server, "127.0.1." + std::to_string(a + 1), "guess"),
                "Authentication failure: Invalid password");
    }
  }
  EXPECT_EQ(RefusalOf(server, "127.0.0.7", "right"), kLimited) << "the name's ceiling holds for strangers";
  EXPECT_EQ(RefusalOf(server, "127.0.0.6", "right"), "") << "the owner's own address is not locked out";
}

}  // namespace password_guessing_test
}  // namespace
}  // namespace vek::test
