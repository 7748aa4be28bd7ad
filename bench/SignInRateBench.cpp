// How many sign-ins the vek-server binary answers against a roles service that takes a fixed time
// per request: the rate while 128 addresses each keep one sign-in queued, and the time until the
// last of 800 sign-ins from 800 addresses at once (a restart's reconnecting players) is answered.
// Every sign-in waits on the roles service alone (no authentication), so these measure how many
// of them the server lets wait on a backend side by side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "BenchSupport.h"
#include "ServerBinary.h"
#include "SlowRolesService.h"
#include "SteadySignInCrowd.h"
#include "testclient/SignIn.h"
#include "testclient/TestClient.h"

namespace {

using Clock = std::chrono::steady_clock;
using vek::bench::SlowRolesService;

// More addresses than the server lets wait on a backend at once, so that it never runs short of work.
constexpr int kRateAddresses = 128;
// Long enough for a few hundred answers of the slowest service.
constexpr auto kRateWindow = std::chrono::seconds(5);

vek::bench::ServerProcess StartServer(const SlowRolesService& roles) {
  return vek::bench::ServerProcess([&](vek::server::CoreServerConfig& config, const auto&) {
    config.auth.enabled = false;
    config.roles.apiUrl = "127.0.0.1";
    config.roles.apiPort = roles.Port();
  });
}

void BM_SignInsPerSecond(benchmark::State& state) {
  const std::chrono::milliseconds roles_delay(state.range(0));
  vek::bench::RaiseOpenFileLimit();
  double rate = 0;
  for (auto _ : state) {
    SlowRolesService roles(roles_delay);
    vek::bench::ServerProcess server = StartServer(roles);
    if (!server.Ready()) return state.SkipWithError("the vek-server binary did not start");
    vek::bench::SteadySignInCrowd crowd(server.Port(), kRateAddresses);
    // Counted from the first answers on, once every address has connected.
    if (!vek::bench::SpinUntil([&] { return crowd.Answered() > 0; }, vek::bench::kSignInGuard)) {
      roles.Finish();
      return state.SkipWithError("no sign-in was answered");
    }
    const std::size_t before = crowd.Answered();
    const auto start = Clock::now();
    std::this_thread::sleep_for(kRateWindow);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rate = static_cast<double>(crowd.Answered() - before) / seconds;
    state.SetIterationTime(seconds);
    roles.Finish();
  }
  state.counters["sign_ins_per_second"] = rate;
}
// The roles service's answer time in milliseconds.
BENCHMARK(BM_SignInsPerSecond)
    ->Arg(10)
    ->Arg(100)
    ->Arg(500)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_ReconnectStorm(benchmark::State& state) {
  const auto players = static_cast<int>(state.range(0));
  const std::chrono::milliseconds roles_delay(state.range(1));
  vek::bench::RaiseOpenFileLimit();
  double worst = 0;
  for (auto _ : state) {
    SlowRolesService roles(roles_delay);
    vek::bench::ServerProcess server = StartServer(roles);
    if (!server.Ready()) return state.SkipWithError("the vek-server binary did not start");
    std::vector<std::unique_ptr<vek::testclient::TestClient>> clients;
    for (int k = 0; k < players; ++k)
      clients.push_back(vek::bench::ConnectFrom(server.Port(), vek::bench::CrowdAddress(k)));
    const auto start = Clock::now();
    for (int k = 0; k < players; ++k) clients[k]->Send(vek::bench::HandshakeOf(fmt::format("p{}", k)));
    try {
      for (auto& client : clients) vek::testclient::AwaitSignIn(*client);
    } catch (const std::exception& error) {
      roles.Finish();
      return state.SkipWithError(error.what());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    worst = std::max(worst, seconds);
  }
  state.counters["last_answered_s"] = worst;
}
// Players, each from an address of its own, and the roles service's answer time in milliseconds.
BENCHMARK(BM_ReconnectStorm)->Args({800, 100})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
