// The abuse tool against an in-process server: every scenario passes against a server that
// serves and drops silent connections, and each check fails against a server with that fault.
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "abuse/AbuseRunner.h"
#include "abuse/SweptServer.h"

namespace vek::abuse_test {
namespace {
namespace abuse_tool_test {

using abuse::AbuseOptions;
using abuse::AbuseRunner;
using abuse::Scenario;
using abuse::ScenarioReport;

constexpr int kTimeoutSeconds = 1;
// What the sanitizers keep of the memory that the tool and the server of one process use and
// free (shadow memory, mostly) stays below this; the leak below goes well beyond it.
constexpr std::size_t kInProcessRssSlack = 64 * 1024 * 1024;
constexpr std::size_t kLeakPerConnection = 2 * 1024 * 1024;

AbuseOptions Options(std::uint16_t port) {
  AbuseOptions options;
  options.port = port;
  // The tool and the server share this process, so the checks read both together, and the
  // memory both keep is allowed for: the leak below is well above it.
  options.pid = ::getpid();
  options.rss_slack_bytes = kInProcessRssSlack;
  options.timeout_seconds = kTimeoutSeconds;
  options.counts = abuse::ShortCounts();
  options.probe.timeout = std::chrono::seconds(5);
  options.probe.answer_wait = std::chrono::milliseconds(300);
  return options;
}

std::string Text(const ScenarioReport& report) {
  std::string text = report.name + ": " + report.title + "\n";
  for (const auto& line : report.lines) text += "  " + line + "\n";
  for (const auto& failure : report.failures) text += "  failure: " + failure + "\n";
  return text;
}

bool AnyFailureHas(const ScenarioReport& report, const std::string& part) {
  for (const auto& failure : report.failures) {
    if (failure.find(part) != std::string::npos) return true;
  }
  return false;
}

class EveryScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(EveryScenario, PassesAgainstAServerThatServesAndDropsSilentConnections) {
  SweptServer server({.timeout = std::chrono::seconds(kTimeoutSeconds)});
  std::ostringstream out;
  AbuseRunner runner(Options(server.Port()), out);
  const ScenarioReport report = runner.RunScenario(GetParam());
  EXPECT_TRUE(report.Passed()) << Text(report);
}

INSTANTIATE_TEST_SUITE_P(AbuseTool, EveryScenario, ::testing::ValuesIn(abuse::kAllScenarios),
                         [](const auto& info) {
                           std::string name(abuse::ScenarioName(info.param));
                           std::erase(name, '-');
                           return name;
                         });

TEST(AbuseTool, FailsWhenSilentConnectionsAreNeverDropped) {
  SweptServer server({.timeout = std::nullopt});
  AbuseOptions options = Options(server.Port());
  options.counts.idle_connections = 20;
  options.grace = std::chrono::milliseconds(500);
  std::ostringstream out;
  const ScenarioReport report = AbuseRunner(options, out).RunScenario(Scenario::Idle);
  EXPECT_FALSE(report.Passed());
  EXPECT_TRUE(AnyFailureHas(report, "idle connections: 20 of 20 still open")) << Text(report);
}

TEST(AbuseTool, FailsWhenSilentConnectionsAreDroppedAtOnce) {
  SweptServer server({.timeout = std::chrono::milliseconds(0)});
  AbuseOptions options = Options(server.Port());
  options.counts.idle_connections = 20;
  std::ostringstream out;
  const ScenarioReport report = AbuseRunner(options, out).RunScenario(Scenario::Idle);
  EXPECT_TRUE(AnyFailureHas(report, "were closed before the time-out")) << Text(report);
}

TEST(AbuseTool, FailsWhenTheServerKeepsMemoryPerConnection) {
  SweptServer server(
      {.timeout = std::chrono::seconds(kTimeoutSeconds), .leak_per_connection = kLeakPerConnection});
  AbuseOptions options = Options(server.Port());
  options.counts.connect_close = 100;
  options.settle = std::chrono::milliseconds(500);
  std::ostringstream out;
  const ScenarioReport report = AbuseRunner(options, out).RunScenario(Scenario::ConnectClose);
  EXPECT_TRUE(AnyFailureHas(report, "server memory stayed")) << Text(report);
}

TEST(AbuseTool, StopsAtTheStartWhenTheServerDoesNotServe) {
  // Connections wait in the listen queue and are never read.
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor deaf(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  AbuseOptions options = Options(deaf.local_endpoint().port());
  options.probe.timeout = std::chrono::milliseconds(500);
  std::ostringstream out;
  const auto reports = AbuseRunner(options, out).Run();
  ASSERT_EQ(reports.size(), 1u) << out.str();
  EXPECT_TRUE(AnyFailureHas(reports[0], "probe before: NOT SERVED")) << out.str();
}

}  // namespace abuse_tool_test
}  // namespace
}  // namespace vek::abuse_test
