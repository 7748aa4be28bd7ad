// The backend HTTP client naming its backend by a host name, against name servers played on
// 127.0.0.1: one gone silent, one that refuses, one that knows the name. A look-up is part of the
// call: its connect time-out and deadline hold it, the stop cuts it at once, and it leaves no
// thread behind; a text that is no host name is never asked for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "core/ApiClient.h"
#include "support/FakeNameServer.h"
#include "support/FreePort.h"
#include "support/HttpBackend.h"
#include "support/ProcessThreads.h"
#include "support/WaitFor.h"

namespace vek::server {
namespace {
namespace api_client_name_lookup_test {

using test::FakeNameServer;
using test::NameServerManner;

// Far past the call's own bounds below, far short of what a look-up the call cannot cut takes
// (the system resolver's 5 s a try, tried again and for each kind of address).
constexpr std::chrono::seconds kGenerousWait{8};

// A client of the backend at host and port that asks its names of the fake name server.
ApiClient AskingAt(const FakeNameServer& names, const std::string& host, std::uint16_t port,
                   std::chrono::seconds connect, std::chrono::seconds deadline) {
  return ApiClient(ApiEndpointConfig{host, port, "token"},
                   ApiTimeouts{.connect = connect, .deadline = deadline}, ApiAuthorization::Header,
                   names.Address());
}

// Ends a call the client no longer ends itself, so that a failing test does not hang.
struct StopAtEnd {
  const ApiClient& client;
  ~StopAtEnd() { client.Stop(); }
};

// One call, which must end in time without reaching the backend, failing so and described so, after
// asking the fake name server.
void ExpectACallNeverSent(const ApiClient& client, const FakeNameServer& names, ApiFailure failure,
                          const std::string& described) {
  auto call = std::async(std::launch::async, [&client] { return client.Get("/api/anything"); });
  const StopAtEnd stop_at_end{client};
  ASSERT_EQ(call.wait_for(kGenerousWait), std::future_status::ready) << "the look-up held the call";
  const ApiResult result = call.get();
  EXPECT_FALSE(result.response.has_value());
  EXPECT_EQ(result.failure, failure) << client.DescribeFailure(result);
  EXPECT_TRUE(result.NeverSent());
  EXPECT_EQ(client.DescribeFailure(result), described);
  EXPECT_GE(names.Questions(), 1U) << "the name was not asked of the given name server";
}

TEST(ApiClientNameLookup, ASilentNameServerEndsTheCallByItsConnectTimeOutAsNeverSent) {
  const FakeNameServer names(NameServerManner::Silent);
  const std::uint16_t port = test::ReservedPort();
  const ApiClient client =
      AskingAt(names, "accounts.test", port, std::chrono::seconds(1), std::chrono::seconds(3));
  ExpectACallNeverSent(client, names, ApiFailure::ConnectTimeout,
                       "no connection to accounts.test:" + std::to_string(port) + " within 1 s");
}

TEST(ApiClientNameLookup, TheStopCutsLookUpsInFlightAtOnceAndLeavesNoThreadBehind) {
  constexpr std::size_t kCalls = 8;
  const FakeNameServer names(NameServerManner::Silent);
  const ApiClient client = AskingAt(names, "accounts.test", test::ReservedPort(), std::chrono::seconds(60),
                                    std::chrono::seconds(60));
  const std::size_t threads_before = test::ProcessThreads(::getpid());
  std::vector<std::future<ApiResult>> calls;
  for (std::size_t i = 0; i < kCalls; ++i) {
    calls.push_back(std::async(std::launch::async, [&client] { return client.Get("/api/anything"); }));
  }
  const StopAtEnd stop_at_end{client};
  ASSERT_TRUE(test::WaitFor([&] { return names.Questions() >= kCalls; })) << "the look-ups never began";

  client.Stop();
  for (auto& call : calls) {
    ASSERT_EQ(call.wait_for(kGenerousWait), std::future_status::ready) << "the stop left a look-up running";
    const ApiResult result = call.get();
    EXPECT_FALSE(result.response.has_value());
    EXPECT_EQ(result.failure, ApiFailure::Stopped) << client.DescribeFailure(result);
  }
  EXPECT_TRUE(test::WaitFor([&] { return test::ProcessThreads(::getpid()) <= threads_before; }))
      << test::ProcessThreads(::getpid()) << " threads after the calls ended, " << threads_before
      << " before";
}

TEST(ApiClientNameLookup, ANameNoNameServerKnowsIsUnresolvedAsNeverSent) {
  const NameServerManner manners[] = {NameServerManner::Knowing, NameServerManner::Refusing};
  for (const NameServerManner manner : manners) {
    SCOPED_TRACE(manner == NameServerManner::Knowing ? "no such name" : "refused");
    const FakeNameServer names(manner);
    const std::uint16_t port = test::ReservedPort();
    const ApiClient client =
        AskingAt(names, "nowhere.test", port, std::chrono::seconds(3), std::chrono::seconds(5));
    ExpectACallNeverSent(client, names, ApiFailure::Unresolved,
                         "the host name of nowhere.test:" + std::to_string(port) + " could not be resolved");
  }
}

// A name the name server knows, one /etc/hosts knows before any name server is asked, and an
// address, which needs no look-up.
TEST(ApiClientNameLookup, AResolvedNameReachesTheBackend) {
  const struct {
    const char* host;
    NameServerManner manner;
    bool asked;
  } cases[] = {
      {"accounts.test", NameServerManner::Knowing, true},
      {"localhost", NameServerManner::Silent, false},
      {"127.0.0.1", NameServerManner::Silent, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const FakeNameServer names(c.manner, {{"accounts.test", "127.0.0.1"}});
    test::HttpBackend backend;
    backend.AnswerGets(200, R"({"ok":true})");
    const ApiClient client =
        AskingAt(names, c.host, backend.Port(), std::chrono::seconds(3), std::chrono::seconds(5));
    const StopAtEnd stop_at_end{client};
    const ApiResult result = client.Get("/api/anything");
    ASSERT_TRUE(result.response.has_value()) << client.DescribeFailure(result);
    EXPECT_EQ(result.response->status, 200);
    EXPECT_EQ(result.response->body, R"({"ok":true})");
    EXPECT_EQ(names.Questions() > 0, c.asked);
  }
}

// An empty host, or one with more than a name in it, fails at once: no name server is asked, and
// nothing on this machine is called in its place.
TEST(ApiClientNameLookup, ATextThatIsNoHostNameIsNeitherAskedForNorCalled) {
  const FakeNameServer names(NameServerManner::Knowing, {{"accounts.test", "127.0.0.1"}});
  test::HttpBackend backend;
  backend.AnswerGets(200, "{}");
  const std::string port = std::to_string(backend.Port());
  const struct {
    const char* host;
    const char* where;
  } cases[] = {
      {"", ":"},
      {"admin:s3cret@accounts.test", "***@accounts.test:"},
      {"accounts.test/x", "accounts.test/x:"},
      {"accounts test", "accounts test:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const ApiClient client =
        AskingAt(names, c.host, backend.Port(), std::chrono::seconds(3), std::chrono::seconds(5));
    const StopAtEnd stop_at_end{client};
    const ApiResult result = client.Get("/api/anything");
    EXPECT_FALSE(result.response.has_value());
    EXPECT_EQ(result.failure, ApiFailure::Unresolved) << client.DescribeFailure(result);
    EXPECT_EQ(client.DescribeFailure(result),
              std::string("the host name of ") + c.where + port + " could not be resolved");
  }
  EXPECT_EQ(names.Questions(), 0U) << "a text that is no host name was asked for";
  EXPECT_TRUE(backend.Requests().empty()) << "a call without a host reached this machine";
}

}  // namespace api_client_name_lookup_test
}  // namespace
}  // namespace vek::server
