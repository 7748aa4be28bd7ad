// How long a new address's sign-in takes on the vek-server binary while K other addresses each
// have 8 handshakes queued against a slow roles service. Every sign-in asks the roles service, so
// the crowd keeps every worker busy for as long as the service takes to answer; the new address
// should wait for about one answer to free a worker, then for its own, however large the crowd.
// Measured from the new client's connect to the handshake answer reaching it.
#include <benchmark/benchmark.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "ServerBinary.h"
#include "server/CoreServer.h"
#include "testclient/SignIn.h"
#include "testclient/TestClient.h"

namespace {

using Clock = std::chrono::steady_clock;
using vek::testclient::ClientOptions;
using vek::testclient::TestClient;

constexpr int kHandshakesPerAddress = 8;
constexpr const char* kNewAddress = "127.0.99.1";
constexpr const char* kRoleAnswer =
    R"({"definition":{"role":"Supporter","fe_name":"VIP","show_fe_name":true,"color":[0.25,0.5,0.75,1]}})";
// More than the server's workers can ask at once, so the service itself never queues a request.
constexpr std::size_t kRolesThreads = 32;
// Guards against a server that stopped serving; never reached by a working one.
constexpr auto kGuard = std::chrono::seconds(60);

// The roles service, answering every request after a fixed delay; Finish cuts the delay short for
// the requests still waiting, so that tearing down does not wait out the crowd.
class SlowRolesService {
 public:
  explicit SlowRolesService(std::chrono::milliseconds delay) : delay_(delay) {
    server_.new_task_queue = [] { return new httplib::ThreadPool(kRolesThreads); };
    server_.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      ++received_;
      changed_.notify_all();
      changed_.wait_for(lock, delay_, [this] { return finished_; });
      response.set_content(kRoleAnswer, "application/json");
    });
    port_ = static_cast<std::uint16_t>(server_.bind_to_any_port("127.0.0.1"));
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~SlowRolesService() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
      changed_.notify_all();
    }
    // A stop before the loop runs would be lost.
    vek::bench::SpinUntil([this] { return server_.is_running(); });
    server_.stop();
    thread_.join();
  }
  SlowRolesService(const SlowRolesService&) = delete;
  SlowRolesService& operator=(const SlowRolesService&) = delete;

  std::uint16_t Port() const { return port_; }
  // Whether `count` requests have arrived within the guard.
  bool WaitForRequests(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kGuard, [&] { return received_ >= count; });
  }

 private:
  const std::chrono::milliseconds delay_;
  httplib::Server server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t received_ = 0;
  bool finished_ = false;
};

// The crowd's k-th address (from 0): 127.0.1.1, 127.0.1.2, ..., never the new address.
std::string CrowdAddress(int k) {
  return "127.0." + std::to_string(1 + k / 250) + "." + std::to_string(1 + k % 250);
}

std::unique_ptr<TestClient> Connect(std::uint16_t port, const std::string& address) {
  ClientOptions options;
  options.tcp_local_address = address;
  options.udp_local_address = address;
  options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kGuard);
  return std::make_unique<TestClient>("127.0.0.1", port, options);
}

vek::packets::login::HandshakeRequest Handshake(const std::string& username) {
  vek::packets::login::HandshakeRequest request;
  request.username = username;
  request.hwid = vek::testclient::kDefaultHwid;
  return request;
}

void BM_NewAddressSignInBesideCrowd(benchmark::State& state) {
  const auto addresses = static_cast<int>(state.range(0));
  const std::chrono::milliseconds roles_delay(state.range(1));
  vek::bench::RaiseOpenFileLimit();
  double total = 0;
  double worst = 0;
  for (auto _ : state) {
    SlowRolesService roles(roles_delay);
    vek::bench::ServerProcess server([&](vek::server::CoreServerConfig& config, const auto&) {
      config.auth.enabled = false;
      config.roles.apiUrl = "127.0.0.1";
      config.roles.apiPort = roles.Port();
    });
    if (!server.Ready()) return state.SkipWithError("the vek-server binary did not start");

    std::vector<std::unique_ptr<TestClient>> crowd;
    for (int k = 0; k < addresses; ++k) {
      for (int h = 0; h < kHandshakesPerAddress; ++h) {
        crowd.push_back(Connect(server.Port(), CrowdAddress(k)));
        crowd.back()->Send(Handshake("crowd" + std::to_string(k) + "_" + std::to_string(h)));
      }
    }
    // The crowd is queued once its handshakes keep every worker on the roles service.
    const std::size_t busy = std::min(vek::server::kWorkerThreadCount, crowd.size());
    if (!roles.WaitForRequests(busy)) return state.SkipWithError("the crowd's handshakes never reached a worker");

    const auto start = Clock::now();
    auto newcomer = Connect(server.Port(), kNewAddress);
    try {
      vek::testclient::SignIn(*newcomer, "newcomer");
    } catch (const std::exception& error) {
      return state.SkipWithError(error.what());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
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
    ->Args({0, 500})->Args({8, 500})->Args({32, 500})->Args({128, 500})->Args({128, 100})
    ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
