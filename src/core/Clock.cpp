/*
 * Wall ticks come from system_clock, counted in 100-ns units since the epoch. Monotonic time and
 * waits come from steady_clock.
 */
#include "core/Clock.h"

#include <ratio>

namespace vek::server {

namespace {
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, kTicksPerSecond>>;
}  // namespace

std::shared_ptr<const Clock> SystemClock::Shared() {
  // A function-local static is built once, and its first use is thread-safe.
  static const std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

std::int64_t SystemClock::WallTicks() const {
  return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Clock::TimePoint SystemClock::Now() const {
  return std::chrono::steady_clock::now();
}

bool SystemClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            TimePoint deadline, const std::function<bool()>& done) const {
  // A deadline at the end of time would overflow inside the timed wait.
  if (deadline == TimePoint::max()) {
    cv.wait(lock, done);
    // This wait returns only once done() holds, so the answer is always true.
    return true;
  }
  return cv.wait_until(lock, deadline, done);
}

}  // namespace vek::server
