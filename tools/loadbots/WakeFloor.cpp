#include "loadbots/WakeFloor.h"

#include "loadbots/Quantile.h"

namespace vek::loadbots {

namespace {
// Room for the wakes of a few minutes at 20 a second, so that recording one allocates nothing.
constexpr std::size_t kReservedWakes = 8192;
}  // namespace

WakeFloor::WakeFloor(std::chrono::nanoseconds period) {
  late_ms_.reserve(kReservedWakes);
  thread_ = std::thread([this, period] { Run(period); });
}

WakeFloor::~WakeFloor() {
  Stop();
}

void WakeFloor::Run(std::chrono::nanoseconds period) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point due = Clock::now();
  while (!stop_.load(std::memory_order_relaxed)) {
    due += period;
    std::this_thread::sleep_until(due);
    if (late_ms_.size() < kReservedWakes) {
      late_ms_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - due).count());
    }
  }
}

WakeFloorReport WakeFloor::Stop() {
  stop_.store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
  WakeFloorReport report;
  report.late_p99_ms = Quantile(late_ms_, 0.99);
  report.late_max_ms = late_ms_.empty() ? 0 : late_ms_.back();  // sorted by Quantile
  return report;
}

}  // namespace vek::loadbots
