#pragma once
// What one abuse run does: which scenarios, how much of each, and what the server is allowed.
#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "abuse/ServerProbe.h"

namespace vek::abuse {

enum class Scenario { Idle, HalfSent, HugeLengths, RandomBytes, DatagramFlood, ConnectClose };

inline constexpr std::array kAllScenarios{Scenario::Idle,          Scenario::HalfSent,
                                          Scenario::HugeLengths,   Scenario::RandomBytes,
                                          Scenario::DatagramFlood, Scenario::ConnectClose};

// The name used on the command line and in the report.
std::string_view ScenarioName(Scenario scenario);
std::optional<Scenario> ScenarioFromName(std::string_view name);

// How much of each abuse a run sends. Every loop of the tool is bounded by one of these counts
// and by a duration.
struct ScenarioCounts {
  std::size_t idle_connections = 0;
  std::size_t half_sent_connections = 0;
  std::size_t huge_length_connections = 0;
  std::size_t random_byte_connections = 0;
  std::size_t random_bytes_max = 0;  // per connection
  std::size_t datagrams = 0;
  std::size_t connect_close = 0;
  // Bound on the datagram flood and on the connect/close loop, whatever their counts.
  std::chrono::seconds max_loop_time{0};
};

struct AbuseOptions {
  std::uint16_t port = 0;
  // The server process, for its memory and sockets; without it those checks are left out.
  std::optional<pid_t> pid;
  // The server's packet time-out (purgatory.timeoutSeconds). Without it silent connections are
  // not expected to be dropped, and are closed by the tool instead.
  std::optional<int> timeout_seconds;
  // Added to the time-out window (about two time-outs): a pass of the watchdog takes time, and
  // more so under sanitizers.
  std::chrono::milliseconds grace{3'000};
  // How long the server may take to give back memory and sockets after a scenario.
  std::chrono::milliseconds settle{10'000};
  // Resident memory the server may keep above its level before the scenario: allocators keep
  // some freed memory, a leak keeps it all.
  std::size_t rss_slack_bytes = 16 * 1024 * 1024;
  // Sockets the server may still hold above its level before the scenario.
  std::size_t socket_slack = 2;
  std::uint64_t seed = 1;
  ScenarioCounts counts;
  ProbeOptions probe;
  std::vector<Scenario> scenarios{kAllScenarios.begin(), kAllScenarios.end()};
};

// Small counts for the tests: the whole run takes seconds.
ScenarioCounts ShortCounts();
// The run by hand: several hundred connections at a time, floods of hundreds of thousands.
ScenarioCounts FullCounts();

}  // namespace vek::abuse
