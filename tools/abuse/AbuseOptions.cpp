/*
 * Maps scenarios to their command-line names and back, and supplies the two preset run sizes. A
 * name is looked up using the scenario's enum value as an index, so kNames must list the names in
 * the enum's order; its size is tied to kAllScenarios.
 */
#include "abuse/AbuseOptions.h"

#include <algorithm>

namespace vek::abuse {

namespace {

constexpr std::array<std::string_view, kAllScenarios.size()> kNames{
    "idle", "half-sent", "huge-lengths", "random-bytes", "datagram-flood", "connect-close"};

}  // namespace

std::string_view ScenarioName(Scenario scenario) {
  return kNames[static_cast<std::size_t>(scenario)];
}

std::optional<Scenario> ScenarioFromName(std::string_view name) {
  const auto it = std::find(kNames.begin(), kNames.end(), name);
  if (it == kNames.end()) return std::nullopt;
  // The name's position indexes kAllScenarios: "huge-lengths" is at position 2, giving
  // HugeLengths. An unknown name gives nullopt.
  return kAllScenarios[static_cast<std::size_t>(it - kNames.begin())];
}

// Sized for tests. The 5-second loop bound caps the flood and connect/close loops whatever their
// counts.
ScenarioCounts ShortCounts() {
  ScenarioCounts counts;
  counts.idle_connections = 200;
  counts.half_sent_connections = 60;
  counts.huge_length_connections = 30;
  counts.random_byte_connections = 60;
  counts.random_bytes_max = 4096;
  counts.datagrams = 20'000;
  counts.connect_close = 400;
  counts.max_loop_time = std::chrono::seconds(5);
  return counts;
}

ScenarioCounts FullCounts() {
  ScenarioCounts counts;
  counts.idle_connections = 500;
  counts.half_sent_connections = 400;
  counts.huge_length_connections = 200;
  counts.random_byte_connections = 500;
  counts.random_bytes_max = 64 * 1024;
  counts.datagrams = 300'000;
  counts.connect_close = 5'000;
  counts.max_loop_time = std::chrono::seconds(60);
  return counts;
}

}  // namespace vek::abuse
