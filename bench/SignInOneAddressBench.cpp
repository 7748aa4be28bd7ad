// Sign-ins from one address on the vek-server binary, authentication off and no backend to wait
// for, as the load bots sign in: N clients one after another, each with a new name and the same
// hardware id. Every sign-in finds all the names signed in before it at that address, so what a
// sign-in costs beyond the names it must count and store shows as growth from one N to the next.
// Two fleets: one whose players stay connected (the perf fleet: each join is also told to every
// player online, so a sign-in there costs more with the players online, as it must), and one whose
// players leave once signed in (only the names seen at the address grow). Per N: the whole run, a
// sign-in's mean time, the mean of the last tenth (a sign-in with about N names at the address),
// and the server's CPU time per sign-in.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ServerBinary.h"
#include "testclient/SignIn.h"
#include "testclient/TestClient.h"

namespace {

using Clock = std::chrono::steady_clock;
using vek::testclient::ClientOptions;
using vek::testclient::TestClient;

constexpr const char* kAddress = "127.0.0.1";
// The sign-ins whose mean is the cost at N: the last tenth of the run.
constexpr int kTailDivisor = 10;
// Guards against a server that stopped serving; never reached by a working one.
constexpr auto kGuard = std::chrono::seconds(60);

void BM_SignInsFromOneAddress(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  const bool stay = state.range(1) != 0;
  vek::bench::RaiseOpenFileLimit();
  double total_seconds = 0;
  double tail_seconds = 0;
  double cpu_seconds = 0;
  for (auto _ : state) {
    vek::bench::ServerProcess server(
        [](vek::server::CoreServerConfig& config, const auto&) { config.auth.enabled = false; });
    if (!server.Ready()) return state.SkipWithError("no vek-server binary that opens its game port");
    ClientOptions options;
    options.tcp_local_address = kAddress;
    options.udp_local_address = kAddress;
    options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kGuard);

    std::vector<std::unique_ptr<TestClient>> clients;
    clients.reserve(static_cast<std::size_t>(count));
    const double cpu_start = vek::bench::ProcessCpuSeconds(server.Pid());
    const auto start = Clock::now();
    auto tail_start = start;
    for (int i = 0; i < count; ++i) {
      if (i == count - count / kTailDivisor) tail_start = Clock::now();
      clients.push_back(std::make_unique<TestClient>("127.0.0.1", server.Port(), options));
      try {
        vek::testclient::SignIn(*clients.back(), "bot" + std::to_string(i));
      } catch (const std::exception& error) {
        return state.SkipWithError(error.what());
      }
      if (!stay) clients.back().reset();
    }
    const auto end = Clock::now();
    const double seconds = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(seconds);
    total_seconds += seconds;
    tail_seconds += std::chrono::duration<double>(end - tail_start).count();
    cpu_seconds += vek::bench::ProcessCpuSeconds(server.Pid()) - cpu_start;
  }
  const double runs = static_cast<double>(state.iterations());
  const double tail = static_cast<double>(count / kTailDivisor);
  state.counters["total_s"] = total_seconds / runs;
  state.counters["signin_ms"] = 1e3 * total_seconds / runs / count;
  state.counters["tail_signin_ms"] = 1e3 * tail_seconds / runs / tail;
  state.counters["server_cpu_ms_per_signin"] = 1e3 * cpu_seconds / runs / count;
}
// Sign-ins in one run, and whether the players stay. Each iteration starts a server of its own with
// an empty identity table.
BENCHMARK(BM_SignInsFromOneAddress)
    ->ArgNames({"signins", "stay"})
    ->ArgsProduct({{100, 200, 400, 800}, {1, 0}})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
