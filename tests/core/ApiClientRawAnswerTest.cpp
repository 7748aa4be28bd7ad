// The backend HTTP client against backends played over raw sockets: interim answers (1xx) before
// the real one, which the client reads past within the same bounds, and a backend on the IPv6
// loopback, which the request's Host header must name in brackets.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "core/ApiClient.h"
#include "support/ScriptedBackend.h"

namespace vek::server {
namespace {
namespace api_client_raw_answer_test {

// Far past the call's deadline below.
constexpr std::chrono::seconds kGenerousWait{60};
constexpr ApiTimeouts kShortCall{.connect = std::chrono::seconds(3), .deadline = std::chrono::seconds(5)};

const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
const std::string kEarlyHints = "HTTP/1.1 103 Early Hints\r\nLink: </x>\r\n\r\n";
const std::string kOk =
    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"ok\":true}";

// Ends a call the client no longer ends itself, so that a failing test does not hang.
struct StopAtEnd {
  const ApiClient& client;
  ~StopAtEnd() { client.Stop(); }
};

TEST(ApiClientRawAnswer, InterimAnswersAreReadPastToTheAnswerThatFollows) {
  const struct {
    const char* name;
    std::string answer;
  } cases[] = {
      {"100 then 103", kContinue + kEarlyHints + kOk},
      {"several in a row, in one write with the answer",
       kContinue + kContinue + kEarlyHints + kContinue + kOk},
      {"103 alone", kEarlyHints + kOk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptedBackend backend("127.0.0.1", {c.answer, ""});
    const ApiClient client(ApiEndpointConfig{"127.0.0.1", backend.Port(), "token"}, kShortCall);
    const StopAtEnd stop_at_end{client};
    const ApiResult result = client.Get("/api/anything");
    ASSERT_TRUE(result.response.has_value()) << client.DescribeFailure(result);
    EXPECT_EQ(result.response->status, 200) << client.DescribeFailure(result);
    EXPECT_EQ(result.response->body, R"({"ok":true})");
  }
}

// An answer that switches the connection to another protocol leaves no HTTP answer to read; and
// interim answers without end are cut by the head's bound, which holds for all the heads of an
// answer together, never read on until the deadline.
TEST(ApiClientRawAnswer, ASwitchOfProtocolsOrEndlessInterimAnswersFailTheCall) {
  const struct {
    const char* name;
    test::Script script;
    ApiFailure failure;
  } cases[] = {
      {"101",
       {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n" + kOk, ""},
       ApiFailure::Broken},
      {"endless 100", {"", kContinue}, ApiFailure::HeadTooLarge},
      {"endless 103", {"", kEarlyHints}, ApiFailure::HeadTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScriptedBackend backend("127.0.0.1", c.script);
    const ApiClient client(ApiEndpointConfig{"127.0.0.1", backend.Port(), "token"}, kShortCall);
    auto call = std::async(std::launch::async, [&client] { return client.Get("/api/anything"); });
    const StopAtEnd stop_at_end{client};
    ASSERT_EQ(call.wait_for(kGenerousWait), std::future_status::ready) << "the call read on without end";
    const ApiResult result = call.get();
    EXPECT_FALSE(result.response.has_value()) << "status " << result.response->status;
    EXPECT_EQ(result.failure, c.failure) << client.DescribeFailure(result);
    EXPECT_FALSE(result.NeverSent());
  }
}

TEST(ApiClientRawAnswer, AnIpv6HostIsBracketedInTheHostHeaderAndInTheTextsThatNameIt) {
  if (!test::HasIpv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1) to listen on";
  test::ScriptedBackend backend("::1", {kOk, ""});
  const std::string authority = "[::1]:" + std::to_string(backend.Port());
  const ApiClient client(ApiEndpointConfig{"::1", backend.Port(), "token"}, kShortCall);
  const StopAtEnd stop_at_end{client};
  const ApiResult result = client.Get("/api/anything");
  ASSERT_TRUE(result.response.has_value()) << client.DescribeFailure(result);
  const std::vector<std::string> heads = backend.Heads();
  ASSERT_EQ(heads.size(), 1U);
  EXPECT_NE(heads[0].find("\r\nHost: " + authority + "\r\n"), std::string::npos) << heads[0];
  EXPECT_EQ(client.Where(), authority);
  EXPECT_EQ(client.DescribeFailure(result), "HTTP status 200 from " + authority);
}

}  // namespace api_client_raw_answer_test
}  // namespace
}  // namespace vek::server
