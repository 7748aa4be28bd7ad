// The shared world under load: the real vek-server with N bots from tools/loadbots, all spawned
// within 100 units of each other and faster than 5.5, each sending its state 20 times a second and
// receiving the broadcasts. Per N: the share of passes whose every datagram reaches its bot within
// the bound of the pass's schedule (5 ms up to 200 bots, 10 ms beyond) and the share of (pass, bot)
// deliveries that do, the time a pass takes to reach every bot (from its first datagram anywhere to
// its last at the last bot; median and 99th percentile), datagrams and bytes a second reaching the
// bots, states lost, and the server's CPU time per datagram against the floor of a plain sendmmsg
// loop over loopback measured in the same run; and how late a thread sleeping on the passes'
// schedule wakes meanwhile (99th percentile and worst), the machine's share of a pass's lateness.
#include <benchmark/benchmark.h>

#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "BenchSupport.h"
#include "ServerBinary.h"
#include "loadbots/BotFleet.h"
#include "loadbots/SendFloor.h"
#include "loadbots/WakeFloor.h"

namespace {

// The one model every bot spawns.
constexpr std::uint32_t kModel = 0x4C4F4144;
// A broadcast datagram of ten entries, as most of the load is.
constexpr std::size_t kFullDatagram = 592;
// Datagrams the floor loop sends: enough to drown the timer's resolution.
constexpr std::size_t kFloorDatagrams = 400'000;
// How soon a pass must reach every bot: a pass of 400 is four times the datagrams of one of 200.
constexpr std::uint32_t kLargeFleet = 400;
constexpr std::chrono::microseconds kOnTime{5'000};
constexpr std::chrono::microseconds kOnTimeLargeFleet{10'000};

void Prepare(vek::server::CoreServerConfig& config, const std::filesystem::path& folder) {
  config.auth.enabled = false;
  config.verification.verifyVehicleAttributes = false;
  config.sync.syncPacketsPerSecond = 20;
  const nlohmann::json pack = {{"fingerprints", nlohmann::json::array({{{"target_hash", kModel},
                                                                        {"target_name", "load_car"},
                                                                        {"fingerprint", nullptr}}})}};
  std::ofstream(folder / "fingerprints.json") << pack.dump();
  config.verification.fingerprintStorages = {"./fingerprints.json"};
}

void BM_SyncLoad(benchmark::State& state) {
  vek::bench::RaiseOpenFileLimit();
  const auto bots = static_cast<std::uint32_t>(state.range(0));
  for (auto _ : state) {
    vek::bench::ServerProcess server(Prepare);
    if (!server.Ready()) {
      state.SkipWithError("no vek-server binary that opens its game port (set VEK_SERVER_BINARY)");
      return;
    }
    vek::loadbots::FleetOptions options;
    options.port = server.Port();
    options.bots = bots;
    options.model_hash = kModel;
    options.on_time = bots >= kLargeFleet ? kOnTimeLargeFleet : kOnTime;
    double cpu_start = 0;
    double cpu_end = 0;
    std::optional<vek::loadbots::WakeFloor> wakes;
    vek::loadbots::WakeFloorReport wake_floor;
    options.on_measure_start = [&] {
      cpu_start = vek::bench::ProcessCpuSeconds(server.Pid());
      wakes.emplace(std::chrono::nanoseconds(std::chrono::seconds(1)) / options.passes_per_second);
    };
    options.on_measure_end = [&] {
      cpu_end = vek::bench::ProcessCpuSeconds(server.Pid());
      if (wakes) wake_floor = wakes->Stop();
    };
    vek::loadbots::FleetReport report;
    try {
      report = vek::loadbots::RunFleet(options);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    const double floor = vek::loadbots::SendFloorCpuPerDatagram(kFullDatagram, kFloorDatagrams);
    const double datagrams = static_cast<double>(report.datagrams);
    const double server_per_datagram = datagrams > 0 ? (cpu_end - cpu_start) / datagrams : 0;
    state.counters["on_time_share"] = report.pass_deliveries ? static_cast<double>(report.on_time) /
                                                                   static_cast<double>(report.pass_deliveries)
                                                             : 0;
    state.counters["passes_on_time_share"] =
        report.passes ? static_cast<double>(report.passes_on_time) / static_cast<double>(report.passes) : 0;
    state.counters["on_time_bound_ms"] = static_cast<double>(options.on_time.count()) / 1000.0;
    state.counters["reach_p50_ms"] = report.reach_p50_ms;
    state.counters["reach_p99_ms"] = report.reach_p99_ms;
    state.counters["datagrams_per_second"] = datagrams / report.seconds;
    state.counters["bytes_per_second"] = static_cast<double>(report.bytes) / report.seconds;
    state.counters["states_sent"] = static_cast<double>(report.states_sent);
    state.counters["states_lost"] = static_cast<double>(report.states_lost);
    state.counters["server_cpu_us_per_datagram"] = server_per_datagram * 1e6;
    state.counters["floor_cpu_us_per_datagram"] = floor * 1e6;
    state.counters["cpu_ratio_to_floor"] = floor > 0 ? server_per_datagram / floor : 0;
    state.counters["wake_late_p99_ms"] = wake_floor.late_p99_ms;
    state.counters["wake_late_max_ms"] = wake_floor.late_max_ms;
  }
}
BENCHMARK(BM_SyncLoad)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Arg(400)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
