// A backend whose host is empty is no service at all: the server it serves starts, says once which
// services have no host, and sends them nothing, though something listens on this machine at
// their ports (where an empty name would lead).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/ChatTestServer.h"
#include "support/CountingListener.h"
#include "support/WaitFor.h"

namespace vek::test {
namespace {
namespace backend_without_host_test {

// How long a call that should not come is looked for once the server has done what would make it:
// the calls come within milliseconds on an idle machine.
constexpr std::chrono::seconds kNoCallWithin{2};

TEST(BackendWithoutHost, IsNeverCalledAndNamedOnceAtTheStart) {
  const CountingListener roles;
  const CountingListener telemetry;
  const CountingListener keep_alive;
  ChatTestServer server([&](server::CoreServerConfig& config, const std::filesystem::path&) {
    config.roles.apiUrl = "";
    config.roles.apiPort = roles.Port();
    config.telemetry.hostname = "";
    config.telemetry.port = telemetry.Port();
    config.watchdog.enabled = true;
    config.watchdog.hostname = "";
    config.watchdog.port = keep_alive.Port();
  });
  // A sign-in asks the roles service for the player's role and reports to telemetry; so does
  // each chat line; the keep-alive sends its first notice as the server starts.
  auto alice = server.Connect("Alice");
  auto bob = server.Connect("Bob");
  ChatTestServer::Say(alice, "hello all");
  EXPECT_EQ(ReadChat(*bob.tcp), (ReceivedChat{alice.id, "hello all"}));

  const auto any_call = [&] {
    return roles.Connections() + telemetry.Connections() + keep_alive.Connections() > 0;
  };
  EXPECT_FALSE(WaitFor(any_call, kNoCallWithin));
  EXPECT_EQ(roles.Connections(), 0);
  EXPECT_EQ(telemetry.Connections(), 0);
  EXPECT_EQ(keep_alive.Connections(), 0);

  const std::vector<std::string> lines = server.Log().Lines();
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(),
                 "[info] Backend services without a host, which are never called: roles (roles.apiUrl), "
                 "telemetry (telemetry.hostname), keep-alive (watchdog.hostname)"),
      1);
  for (const std::string& line : lines) {
    for (const CountingListener* listener : {&roles, &telemetry, &keep_alive}) {
      EXPECT_EQ(line.find(":" + std::to_string(listener->Port())), std::string::npos) << line;
    }
  }
}

}  // namespace backend_without_host_test
}  // namespace
}  // namespace vek::test
