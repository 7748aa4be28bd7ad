#pragma once
// A clock whose wall time moves only when the test sets it and whose monotonic time never moves:
// a service thread on it runs its first pass and then waits until it is stopped, so the race
// tests run every update pass themselves while the race and lap times follow the wall time.
#include <atomic>
#include <cstdint>

#include "core/Clock.h"

namespace vek::test {

class StillClock final : public server::Clock {
 public:
  explicit StillClock(std::int64_t wall_ticks) : wall_ticks_(wall_ticks) {}

  std::int64_t WallTicks() const override { return wall_ticks_.load(); }
  TimePoint Now() const override { return TimePoint{}; }
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint,
                 const std::function<bool()>& done) const override {
    cv.wait(lock, done);
    return true;
  }

  void Advance(std::int64_t ticks) { wall_ticks_ += ticks; }

 private:
  std::atomic<std::int64_t> wall_ticks_;
};

}  // namespace vek::test
