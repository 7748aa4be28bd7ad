#pragma once
// A crowd of addresses that each keep exactly one sign-in queued, the lightest load an address
// can put on the server (a new player's): as soon as an address's sign-in is answered, it signs in
// again on a new connection, under a new name. One thread per address.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "SlowRolesService.h"

namespace vek::bench {

class SteadySignInCrowd {
 public:
  SteadySignInCrowd(std::uint16_t port, int addresses) {
    threads_.reserve(static_cast<std::size_t>(addresses));
    for (int k = 0; k < addresses; ++k) threads_.emplace_back([this, port, k] { Run(port, k); });
  }
  // The roles service must answer at once by now (SlowRolesService::Finish), or this waits for
  // every sign-in in flight.
  ~SteadySignInCrowd() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
  }
  SteadySignInCrowd(const SteadySignInCrowd&) = delete;
  SteadySignInCrowd& operator=(const SteadySignInCrowd&) = delete;

  // Sign-ins answered so far.
  std::size_t Answered() const { return answered_.load(); }

 private:
  void Run(std::uint16_t port, int k) {
    for (int n = 0; !stop_; ++n) {
      try {
        auto client = ConnectFrom(port, CrowdAddress(k));
        testclient::SignIn(*client, fmt::format("s{}_{}", k, n));
        ++answered_;
      } catch (const std::exception&) {
        // Counted as not answered; the address goes on.
      }
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> answered_{0};
  std::vector<std::thread> threads_;
};

}  // namespace vek::bench
