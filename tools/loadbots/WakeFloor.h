#pragma once
// How late a thread that sleeps until a fixed schedule wakes on this machine, measured while the
// fleet runs so that it sees the same load: no server's pass can start sooner after its due time,
// so a pass that starts late by more than the on-time bound is the machine's, not the sending's.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace vek::loadbots {

struct WakeFloorReport {
  double late_p99_ms = 0;
  double late_max_ms = 0;
};

class WakeFloor {
 public:
  // Starts a thread that wakes once every `period` until Stop.
  explicit WakeFloor(std::chrono::nanoseconds period);
  ~WakeFloor();
  WakeFloor(const WakeFloor&) = delete;
  WakeFloor& operator=(const WakeFloor&) = delete;

  // Ends the thread and reports how late its wakes were.
  WakeFloorReport Stop();

 private:
  void Run(std::chrono::nanoseconds period);

  std::atomic<bool> stop_{false};
  std::vector<double> late_ms_;
  std::thread thread_;
};

}  // namespace vek::loadbots
