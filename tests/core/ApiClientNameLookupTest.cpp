// The backend HTTP client naming its backend by a host name, against name servers played on
// 127.0.0.1: one gone silent, one that refuses, some that are down, one whose answers need TCP
// where nobody answers, one that knows the name. A
// look-up is part of the call: its connect time-out holds it, the stop cuts it at once, and it
// leaves no thread behind; each failed step is told as itself; a text that is no host name is never
// asked for, and an address answered that no service can have is never called.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "core/ApiClient.h"
#include "support/CountingListener.h"
#include "support/FakeNameServer.h"
#include "support/FreePort.h"
#include "support/FullListener.h"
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

// A client of the backend at host and port that asks its names of the name servers given
// ("127.0.0.1:5353", several separated by commas).
ApiClient AskingAt(const std::string& name_servers, const std::string& host, std::uint16_t port,
                   std::chrono::seconds connect, std::chrono::seconds deadline) {
  return ApiClient(ApiEndpointConfig{host, port, "token"},
                   ApiTimeouts{.connect = connect, .deadline = deadline}, ApiAuthorization::Header,
                   name_servers);
}

ApiClient AskingAt(const FakeNameServer& names, const std::string& host, std::uint16_t port,
                   std::chrono::seconds connect, std::chrono::seconds deadline) {
  return AskingAt(names.Address(), host, port, connect, deadline);
}

// Ends a call the client no longer ends itself, so that a failing test does not hang.
struct StopAtEnd {
  const ApiClient& client;
  ~StopAtEnd() { client.Stop(); }
};

// One call, which must end within the wait without reaching the backend, failing so and described
// so.
void ExpectACallNeverSent(const ApiClient& client, ApiFailure failure, const std::string& described,
                          std::chrono::seconds wait = kGenerousWait) {
  auto call = std::async(std::launch::async, [&client] { return client.Get("/api/anything"); });
  const StopAtEnd stop_at_end{client};
  ASSERT_EQ(call.wait_for(wait), std::future_status::ready) << "the look-up held the call";
  const ApiResult result = call.get();
  EXPECT_FALSE(result.response.has_value());
  EXPECT_EQ(result.failure, failure) << client.DescribeFailure(result);
  EXPECT_TRUE(result.NeverSent());
  EXPECT_EQ(client.DescribeFailure(result), described);
}

// Three silent name servers, each of which the resolver tries for 15 s of its own (1 s, then
// twice as long at each of its 4 tries) before it gives up: a look-up held by the call's long
// deadline rather than by its connect time-out ends long after this wait.
constexpr std::chrono::seconds kPastTheConnectTimeOut{30};

TEST(ApiClientNameLookup, ASilentNameServerEndsTheCallByItsConnectTimeOutAsNeverSent) {
  const FakeNameServer first(NameServerManner::Silent);
  const FakeNameServer second(NameServerManner::Silent);
  const FakeNameServer third(NameServerManner::Silent);
  const std::uint16_t port = test::ReservedPort();
  const ApiClient client =
      AskingAt(first.Address() + "," + second.Address() + "," + third.Address(), "accounts.test", port,
               std::chrono::seconds(1), std::chrono::seconds(300));
  ExpectACallNeverSent(client, ApiFailure::LookupTimeout,
                       "no answer from the name servers about the host name of accounts.test:" +
                           std::to_string(port) + " within 1 s",
                       kPastTheConnectTimeOut);
  EXPECT_GE(first.Questions(), 1U) << "the name was not asked of the given name servers";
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

// Each step that can fail before the request goes out, told as itself: the name servers silent,
// refusing or down (one or several), their answer too long for UDP and TCP failing after it, the
// name unknown to them, and the service refusing the connection or taking none, by the connect
// time-out or by the deadline.
TEST(ApiClientNameLookup, EachFailedStepIsToldAsItselfAndNeverSent) {
  // A connection the call's deadline cuts before its connect time-out is a time-out too.
  constexpr std::chrono::seconds kLongConnect{3};
  constexpr std::chrono::seconds kShortDeadline{1};
  const FakeNameServer silent(NameServerManner::Silent);
  const FakeNameServer refusing(NameServerManner::Refusing);
  const FakeNameServer name_exists(NameServerManner::NameExists);
  const FakeNameServer not_authoritative(NameServerManner::NotAuthoritative);
  const FakeNameServer truncating_tcp_refused(NameServerManner::TruncatedTcpRefused);
  const FakeNameServer truncating_tcp_closed(NameServerManner::TruncatedTcpClosed);
  const FakeNameServer knowing(NameServerManner::Knowing, {{"accounts.test", "127.0.0.1"}});
  // Nothing listens on their ports: the system answers each question "port unreachable".
  const auto down = [] { return "127.0.0.1:" + std::to_string(test::ReservedPort()); };
  const std::string down_one = down();
  const std::string down_two = down_one + "," + down();
  const std::string down_three = down_two + "," + down();
  const test::FullListener taking_none;
  const std::uint16_t nothing_listening = test::ReservedPort();
  const std::string no_port = std::to_string(nothing_listening);
  const std::string full_port = std::to_string(taking_none.port());
  const struct {
    const char* step;
    std::string name_servers;
    const char* host;
    std::uint16_t port;
    ApiFailure failure;
    std::string described;
    std::chrono::seconds connect = std::chrono::seconds(1);
    std::chrono::seconds deadline = std::chrono::seconds(3);
  } cases[] = {
      {"silent name server", silent.Address(), "accounts.test", nothing_listening, ApiFailure::LookupTimeout,
       "no answer from the name servers about the host name of accounts.test:" + no_port + " within 1 s"},
      {"refusing name server", refusing.Address(), "accounts.test", nothing_listening,
       ApiFailure::NameServersRefused,
       "the name servers refused or failed to resolve the host name of accounts.test:" + no_port},
      {"name server answering YXDOMAIN", name_exists.Address(), "accounts.test", nothing_listening,
       ApiFailure::NameServersRefused,
       "the name servers refused or failed to resolve the host name of accounts.test:" + no_port},
      {"name server answering NOTAUTH", not_authoritative.Address(), "accounts.test", nothing_listening,
       ApiFailure::NameServersRefused,
       "the name servers refused or failed to resolve the host name of accounts.test:" + no_port},
      {"name server down", down_one, "accounts.test", nothing_listening, ApiFailure::NameServersUnreachable,
       "no name server could be reached to resolve the host name of accounts.test:" + no_port},
      {"two name servers down", down_two, "accounts.test", nothing_listening,
       ApiFailure::NameServersUnreachable,
       "no name server could be reached to resolve the host name of accounts.test:" + no_port},
      {"three name servers down", down_three, "accounts.test", nothing_listening,
       ApiFailure::NameServersUnreachable,
       "no name server could be reached to resolve the host name of accounts.test:" + no_port},
      {"answer too long for UDP, TCP refused", truncating_tcp_refused.Address(), "accounts.test",
       nothing_listening, ApiFailure::LookupTcpUnreachable,
       "the name servers' answer about the host name of accounts.test:" + no_port +
           " was too long for UDP, and no name server could be reached over TCP to ask again"},
      {"answer too long for UDP, TCP closed unanswered", truncating_tcp_closed.Address(), "accounts.test",
       nothing_listening, ApiFailure::LookupTcpClosed,
       "the name servers' answer about the host name of accounts.test:" + no_port +
           " was too long for UDP, and over TCP the name servers closed the connection without answering"},
      {"unknown name", knowing.Address(), "nowhere.test", nothing_listening, ApiFailure::Unresolved,
       "the host name of nowhere.test:" + no_port + " could not be resolved"},
      {"service refusing", knowing.Address(), "accounts.test", nothing_listening, ApiFailure::Refused,
       "connection refused by accounts.test:" + no_port},
      {"service taking no connection", knowing.Address(), "accounts.test", taking_none.port(),
       ApiFailure::ConnectTimeout, "no connection to accounts.test:" + full_port + " within 1 s"},
      {"service taking no connection before the deadline", knowing.Address(), "accounts.test",
       taking_none.port(), ApiFailure::ConnectTimeout,
       "no connection to accounts.test:" + full_port + " within 1 s", kLongConnect, kShortDeadline},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    const ApiClient client = AskingAt(c.name_servers, c.host, c.port, c.connect, c.deadline);
    ExpectACallNeverSent(client, c.failure, c.described);
  }
  EXPECT_GE(silent.Questions(), 1U);
  EXPECT_GE(refusing.Questions(), 1U);
  EXPECT_GE(name_exists.Questions(), 1U);
  EXPECT_GE(not_authoritative.Questions(), 1U);
  EXPECT_GE(truncating_tcp_refused.Questions(), 1U);
  EXPECT_GE(truncating_tcp_closed.Questions(), 2U) << "the question was not asked again over TCP";
  EXPECT_GE(knowing.Questions(), 1U);
}

// A name server that blocks a name answers an unspecified address, which a connection would take
// to this machine, and a broken one may answer a broadcast or multicast address, which no service
// has: a listener here at the service's port is never called, and the call says why. (The system
// refuses a TCP connection to a broadcast or multicast address before it sends anything.)
TEST(ApiClientNameLookup, AnAddressNoServiceCanHaveAnsweredIsNeverCalled) {
  const test::CountingListener here;
  const std::string port = std::to_string(here.Port());
  for (const char* answered :
       {"0.0.0.0", "::", "::ffff:0.0.0.0", "0.0.0.0,::", "255.255.255.255", "224.0.0.1", "239.255.255.250",
        "ff02::1", "::ffff:224.0.0.1", "0.0.0.0,224.0.0.1,ff02::1"}) {
    SCOPED_TRACE(answered);
    const FakeNameServer names(NameServerManner::Knowing, {{"accounts.test", answered}});
    const ApiClient client =
        AskingAt(names, "accounts.test", here.Port(), std::chrono::seconds(3), std::chrono::seconds(5));
    ExpectACallNeverSent(
        client, ApiFailure::UncallableAddress,
        "the name servers answered only addresses no service can have (unspecified, broadcast "
        "or multicast, such as 0.0.0.0, ::, 255.255.255.255 or 224.0.0.1) for the host name of "
        "accounts.test:" +
            port + ", which are never called");
    EXPECT_GE(names.Questions(), 1U);
  }
  EXPECT_EQ(here.Connections(), 0) << "an unspecified address was called";
}

// A name the name server knows (beside addresses no service can have, which are skipped), one
// /etc/hosts knows before any name server is asked, the same with a closing dot (a whole name,
// asked of the name servers as written), and an address, which needs no look-up.
TEST(ApiClientNameLookup, AResolvedNameReachesTheBackend) {
  const struct {
    const char* host;
    NameServerManner manner;
    bool asked;
  } cases[] = {
      {"accounts.test", NameServerManner::Knowing, true}, {"accounts.test.", NameServerManner::Knowing, true},
      {"blocked.test", NameServerManner::Knowing, true},  {"localhost", NameServerManner::Silent, false},
      {"localhost.", NameServerManner::Knowing, true},    {"127.0.0.1", NameServerManner::Silent, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const FakeNameServer names(c.manner, {{"accounts.test", "127.0.0.1"},
                                          {"blocked.test", "0.0.0.0,255.255.255.255,224.0.0.1,127.0.0.1"},
                                          {"localhost", "127.0.0.1"}});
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
