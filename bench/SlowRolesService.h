#pragma once
// The roles service of the sign-in benchmarks, played on 127.0.0.1: every request is answered
// after a fixed delay. Finish cuts the delay short for the requests still waiting and for every
// later one, so that tearing down does not wait out a crowd.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "testclient/SignIn.h"
#include "testclient/TestClient.h"

namespace vek::bench {

inline constexpr const char* kSignInRoleAnswer =
    R"({"definition":{"role":"Supporter","fe_name":"VIP","show_fe_name":true,"color":[0.25,0.5,0.75,1]}})";
// More than the server ever asks at once, so the service itself never queues a request.
inline constexpr std::size_t kSlowRolesThreads = 160;
// Guards against a server that stopped serving; never reached by a working one.
inline constexpr auto kSignInGuard = std::chrono::seconds(120);

class SlowRolesService {
 public:
  explicit SlowRolesService(std::chrono::milliseconds delay) : delay_(delay) {
    server_.new_task_queue = [] { return new httplib::ThreadPool(kSlowRolesThreads); };
    server_.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      ++received_;
      changed_.notify_all();
      changed_.wait_for(lock, delay_, [this] { return finished_; });
      response.set_content(kSignInRoleAnswer, "application/json");
    });
    port_ = static_cast<std::uint16_t>(server_.bind_to_any_port("127.0.0.1"));
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~SlowRolesService() {
    Finish();
    // A stop before the loop runs would be lost.
    SpinUntil([this] { return server_.is_running(); });
    server_.stop();
    thread_.join();
  }
  SlowRolesService(const SlowRolesService&) = delete;
  SlowRolesService& operator=(const SlowRolesService&) = delete;

  std::uint16_t Port() const { return port_; }
  // Whether `count` requests have arrived within the guard.
  bool WaitForRequests(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kSignInGuard, [&] { return received_ >= count; });
  }
  void Finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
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

// The k-th address of a crowd (from 0): 127.0.1.1, 127.0.1.2, ..., never 127.0.99.x.
inline std::string CrowdAddress(int k) {
  return "127.0." + std::to_string(1 + k / 250) + "." + std::to_string(1 + k % 250);
}

inline std::unique_ptr<testclient::TestClient> ConnectFrom(std::uint16_t port, const std::string& address) {
  testclient::ClientOptions options = testclient::From(address);
  options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kSignInGuard);
  return std::make_unique<testclient::TestClient>("127.0.0.1", port, options);
}

inline packets::login::HandshakeRequest HandshakeOf(const std::string& username) {
  packets::login::HandshakeRequest request;
  request.username = username;
  request.hwid = testclient::kDefaultHwid;
  return request;
}

}  // namespace vek::bench
