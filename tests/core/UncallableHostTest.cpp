// Hosts the backend client never calls, whoever hands them over: an unspecified address (which the
// system connects to this machine, token and all), a number that is no dotted address (which the
// system's resolver once took as one, and a name server would be asked for now), and a name no name
// server can answer. Each call fails at once, reaching no listener of this machine and asking no
// name server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <future>
#include <string>
#include <vector>

#include "core/ApiClient.h"
#include "support/CountingListener.h"
#include "support/FakeNameServer.h"

namespace vek::server {
namespace {
namespace uncallable_host_test {

using test::FakeNameServer;
using test::NameServerManner;

// Far past the call's own bounds, so a call that waited on a silent listener still ends in it.
constexpr std::chrono::seconds kGenerousWait{30};

const std::string kLongLabel(64, 'a');

std::string LongName() {
  std::string name;
  while (name.size() < 300) name += "abcdefghij.";
  return name + "example";
}

TEST(UncallableHost, IsNeverCalledNorAskedFor) {
  // Only forms of this machine's addresses: a client that took one for an address would call the
  // listener here and nothing beyond.
  const std::vector<std::string> hosts = {
      "0.0.0.0",
      "::",
      "::ffff:0.0.0.0",
      "0:0:0:0:0:0:0:0",
      "::0",
      "127.1",
      "0x7f.1",
      "2130706433",
      "0",
      "127.1.",
      "0x7f.1.",
      "2130706433.",
      "0.",
      "0177.0.0.1.",
      "127.0.0.1.",
      "0.0.0.0.",
      "localhost.1",
      "accounts.123.",
      "[::1]",
      LongName(),
      kLongLabel + ".example",
  };
  const test::CountingListener listener;
  const FakeNameServer names(NameServerManner::Knowing, {});
  for (const std::string& host : hosts) {
    SCOPED_TRACE(host);
    const int connections_before = listener.Connections();
    const std::size_t questions_before = names.Questions();
    const ApiClient client(
        ApiEndpointConfig{host, listener.Port(), "S3CRET-TOKEN"},
        ApiTimeouts{.connect = std::chrono::seconds(2), .deadline = std::chrono::seconds(3)},
        ApiAuthorization::Header, names.Address());
    auto call = std::async(std::launch::async, [&client] { return client.Get("/api/anything"); });
    ASSERT_EQ(call.wait_for(kGenerousWait), std::future_status::ready) << "the call never ended";
    const ApiResult result = call.get();
    EXPECT_FALSE(result.response.has_value());
    EXPECT_TRUE(result.NeverSent()) << client.DescribeFailure(result);
    EXPECT_EQ(listener.Connections(), connections_before) << "the call reached this machine";
    EXPECT_EQ(names.Questions(), questions_before) << "a name server was asked for it";
  }
}

}  // namespace uncallable_host_test
}  // namespace
}  // namespace vek::server
