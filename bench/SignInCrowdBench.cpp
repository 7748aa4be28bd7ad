// How long a new address's sign-in takes on the vek-server binary while K other addresses each
// have 8 handshakes queued, or each keep one queued, against a slow roles service. Every sign-in asks the
// roles service, so the crowd keeps every worker busy for as long as the service takes to answer; the new
// address should wait for about one answer to free a worker, then for its own, however large the crowd.
// Measured from the new client's connect to the handshake answer reaching it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "ServerBinary.h"
#include "SlowRolesService.h"
#include "SteadySignInCrowd.h"
#include "server/CoreServer.h"
#include "testclient/SignIn.h"
#include "testclient/TestClient.h"

namespace {

using Clock = std::chrono::steady_clock;
using vek::bench::ConnectFrom;
using vek::bench::CrowdAddress;
using vek::bench::HandshakeOf;
using vek::bench::SlowRolesService;

constexpr int kHandshakesPerAddress = 8;
constexpr const char* kNewAddress = "127.0.99.1";

// A server whose roles service is the slow one; no authentication, so every sign-in waits on the
// roles service alone.
vek::bench::ServerProcess StartServer(const SlowRolesService& roles) {
  return vek::bench::ServerProcess([&](vek::server::CoreServerConfig& config, const auto&) {
    config.auth.enabled = false;
    config.roles.apiUrl = "127.0.0.1";
    config.roles.apiPort = roles.Port();
  });
}

// Seconds from the new address's connect to its handshake's answer, or a negative value with
// the error reported to the state.
double TimeNewcomer(benchmark::State& state, std::uint16_t port) {
  const auto start = Clock::now();
  auto newcomer = ConnectFrom(port, kNewAddress);
  try {
    vek::testclient::SignIn(*newcomer, "newcomer");
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return -1;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_NewAddressSignInBesideCrowd(benchmark::State& state) {
  const auto addresses = static_cast<int>(state.range(0));
  const std::chrono::milliseconds roles_delay(state.range(1));
  vek::bench::RaiseOpenFileLimit();
  double total = 0;
  double worst = 0;
  for (auto _ : state) {
    SlowRolesService roles(roles_delay);
    vek::bench::ServerProcess server = StartServer(roles);
    if (!server.Ready()) return state.SkipWithError("the vek-server binary did not start");

    std::vector<std::unique_ptr<vek::testclient::TestClient>> crowd;
    for (int k = 0; k < addresses; ++k) {
      for (int h = 0; h < kHandshakesPerAddress; ++h) {
        crowd.push_back(ConnectFrom(server.Port(), CrowdAddress(k)));
        crowd.back()->Send(HandshakeOf("crowd" + std::to_string(k) + "_" + std::to_string(h)));
      }
    }
    // The crowd is queued once its handshakes keep every worker on the roles service.
    const std::size_t busy = std::min(vek::server::kWorkerThreadCount, crowd.size());
    if (!roles.WaitForRequests(busy))
      return state.SkipWithError("the crowd's handshakes never reached a worker");

    const double seconds = TimeNewcomer(state, server.Port());
    if (seconds < 0) return;
    state.SetIterationTime(seconds);
    total += seconds;
    worst = std::max(worst, seconds);
  }
  state.counters["signin_s"] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
  state.counters["signin_max_s"] = worst;
}
// Crowding addresses, and the roles service's answer time in milliseconds. Each iteration starts
// a server of its own, so the crowd of one never drains into the next.
BENCHMARK(BM_NewAddressSignInBesideCrowd)
    ->Args({0, 500})
    ->Args({8, 500})
    ->Args({32, 500})
    ->Args({128, 500})
    ->Args({128, 100})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The same wait beside K addresses that each keep one sign-in queued (SteadySignInCrowd), the
// lightest load there is, measured once the crowd's sign-ins fill what the server asks the roles
// service at once.
void BM_NewAddressSignInBesideSteadyCrowd(benchmark::State& state) {
  const auto addresses = static_cast<int>(state.range(0));
  const std::chrono::milliseconds roles_delay(state.range(1));
  vek::bench::RaiseOpenFileLimit();
  std::vector<double> waits;
  for (auto _ : state) {
    SlowRolesService roles(roles_delay);
    vek::bench::ServerProcess server = StartServer(roles);
    if (!server.Ready()) return state.SkipWithError("the vek-server binary did not start");
    double seconds = -1;
    {
      vek::bench::SteadySignInCrowd crowd(server.Port(), addresses);
      // By then every address of the crowd has connected and queued its sign-in, and the server has
      // answered a few rounds of them.
      if (roles.WaitForRequests(std::min<std::size_t>(vek::server::kWorkerThreadCount, addresses))) {
        std::this_thread::sleep_for(std::chrono::seconds(1) + 2 * roles_delay);
        seconds = TimeNewcomer(state, server.Port());
      } else {
        state.SkipWithError("the crowd's handshakes never reached the roles service");
      }
      roles.Finish();
    }
    if (seconds < 0) return;
    state.SetIterationTime(seconds);
    waits.push_back(seconds);
  }
  std::sort(waits.begin(), waits.end());
  state.counters["signin_median_s"] = waits[waits.size() / 2];
  state.counters["signin_max_s"] = waits.back();
}
// Addresses keeping one sign-in queued, and the roles service's answer time in milliseconds.
BENCHMARK(BM_NewAddressSignInBesideSteadyCrowd)
    ->Args({128, 500})
    ->Args({512, 500})
    ->Args({128, 100})
    ->Args({512, 100})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
