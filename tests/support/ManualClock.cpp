#include "support/ManualClock.h"

#include <algorithm>
#include <chrono>
#include <ratio>

namespace vek::test {

namespace {
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, server::kTicksPerSecond>>;
}  // namespace

ManualClock::ManualClock(std::int64_t wall_ticks) : start_wall_ticks_(wall_ticks) {}

std::int64_t ManualClock::WallTicks() const {
  std::lock_guard lock(time_mutex_);
  // From the whole time advanced, so that steps shorter than a tick add up.
  return start_wall_ticks_ + std::chrono::floor<Ticks>(now_.time_since_epoch()).count();
}

ManualClock::TimePoint ManualClock::Now() const {
  std::lock_guard lock(time_mutex_);
  return now_;
}

bool ManualClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                            TimePoint deadline, const std::function<bool()>& done) const {
  // The waiter list is taken only without the caller's lock, so that Advance, which takes the
  // caller's mutex under the list's, cannot deadlock with a registration.
  lock.unlock();
  {
    std::lock_guard guard(waiters_mutex_);
    waiters_.push_back({lock.mutex(), &cv, deadline});
    ++waits_begun_;
  }
  lock.lock();
  // Registered before the first look at the time: an Advance from here on notifies this wait.
  while (!done() && Now() < deadline) cv.wait(lock);
  lock.unlock();
  {
    std::lock_guard guard(waiters_mutex_);
    const auto it = std::find_if(waiters_.begin(), waiters_.end(),
                                 [&](const Waiter& waiter) { return waiter.cv == &cv; });
    if (it != waiters_.end()) waiters_.erase(it);
  }
  lock.lock();
  return done();
}

void ManualClock::Advance(Duration duration) {
  {
    std::lock_guard lock(time_mutex_);
    now_ += duration;
  }
  std::lock_guard guard(waiters_mutex_);
  for (const Waiter& waiter : waiters_) {
    // Taking the waiter's mutex means it is either before its look at the time (and will see the
    // new one) or inside its wait (and gets this notification).
    { std::lock_guard waiting(*waiter.mutex); }
    waiter.cv->notify_all();
  }
}

std::size_t ManualClock::Sleepers() const {
  const TimePoint now = Now();
  std::lock_guard guard(waiters_mutex_);
  return static_cast<std::size_t>(std::count_if(waiters_.begin(), waiters_.end(),
                                                [&](const Waiter& waiter) { return waiter.deadline > now; }));
}

std::uint64_t ManualClock::WaitsBegun() const {
  std::lock_guard guard(waiters_mutex_);
  return waits_begun_;
}

}  // namespace vek::test
