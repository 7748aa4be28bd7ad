// The real server against a remote account service whose answers no service should give: one
// that never ends, a refusal as long as a book. Each is the service's failure, never the player's:
// the player gets an answer, the log a short line naming the cause, and the server serves on.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/CoreLimits.h"
#include "login/LoginLimits.h"
#include "login/RemoteAccountsProcess.h"

namespace vek::startup_test {
namespace {
namespace account_service_answer_test {

constexpr const char* kPassword = "s3cret-pass";
constexpr const char* kAddress = "127.0.0.5";
// Past the point where as many wrong passwords from one address would be refused unchecked.
constexpr std::size_t kFailures = server::kMaxFailedSignInsPerAddressAndName + 2;
// Far past the bound and what the sockets between hold, so that a stream the server stops reading
// is seen cut.
constexpr std::size_t kFloodBytes = 16 * server::kMaxApiAnswerBytes;

const std::string kOverTheBound =
    "an answer over " + std::to_string(server::kMaxApiAnswerBytes) + " bytes from ";

std::string FailureLine(const std::string& cause) {
  return std::string("Account service failure at the sign-in of player 'Owner':") + kAddress +
         " - RemoteAuthService: " + cause;
}

struct Endless {
  const char* name;
  test::Framing framing;
};
void PrintTo(const Endless& c, std::ostream* os) {
  *os << c.name;
}

class EndlessAnswer : public ::testing::TestWithParam<Endless> {};

TEST_P(EndlessAnswer, FailsTheSignInAsTheServicesFailureReadingNoFurtherThanTheBound) {
  RemoteAccountsProcess server;
  server.Accounts().StreamAnswers({kFloodBytes, GetParam().framing, false});
  for (std::size_t i = 0; i < kFailures; ++i) {
    EXPECT_EQ(server.SignIn("Owner", kPassword, kAddress), kServiceUnavailableRefusal) << "try " << i;
  }
  EXPECT_TRUE(server.WaitForLog(FailureLine(kOverTheBound + server.AccountsAddress()))) << server.Log();
  EXPECT_EQ(server.Accounts().StreamsTakenWhole(), 0U) << "the server read an endless answer on";

  server.Accounts().Release();
  server.Accounts().AnswerPosts(200, kWelcomeAnswer);
  EXPECT_EQ(server.SignIn("Owner", kPassword, kAddress), "let in")
      << "the service's failures were counted as guesses, or the server went down";
}

INSTANTIATE_TEST_SUITE_P(EachFraming, EndlessAnswer,
                         ::testing::Values(Endless{"ContentLength", test::Framing::ContentLength},
                                           Endless{"Chunked", test::Framing::Chunked}),
                         [](const auto& info) { return std::string(info.param.name); });

std::string Refusal(const std::string& message) {
  return nlohmann::json{{"status", 401}, {"message", message}}.dump();
}

TEST(AccountServiceRefusal, APlayerAndTheLogReadABoundedEscapedPartOfALongMessage) {
  RemoteAccountsProcess server;
  // A line break a log line must not take as its end, then a megabyte.
  const std::string message = "Wrong password\nForged line " + std::string(1'000'000, 'x');
  server.Accounts().AnswerPosts(401, Refusal(message));

  const std::string kept = message.substr(0, server::kMaxAccountServiceMessageBytes) + "...";
  EXPECT_EQ(server.SignIn("Owner", kPassword, kAddress), "Authentication failure: " + kept);
  std::string logged = kept;
  logged.replace(logged.find('\n'), 1, "\\n");
  EXPECT_TRUE(server.WaitForLog(std::string("Refused handshake for player 'Owner':") + kAddress +
                                " - 'Authentication failure: " + logged + "'"))
      << server.Log().substr(0, 4096);
  std::istringstream lines(server.Log());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("'Owner'") != std::string::npos) EXPECT_LT(line.size(), 1024U) << line.substr(0, 200);
    EXPECT_NE(line.rfind("Forged line", 0), 0U) << "the message's line break began a line of its own";
  }
}

TEST(AccountServiceRefusal, ARefusalPastTheAnswersBoundIsTheServicesFailure) {
  RemoteAccountsProcess server;
  server.Accounts().AnswerPosts(401, Refusal(std::string(20'000'000, 'x')));
  EXPECT_EQ(server.SignIn("Owner", kPassword, kAddress), kServiceUnavailableRefusal);
  EXPECT_TRUE(server.WaitForLog(FailureLine(kOverTheBound + server.AccountsAddress())));
  EXPECT_TRUE(server.Running());
}

}  // namespace account_service_answer_test
}  // namespace
}  // namespace vek::startup_test
