#pragma once
// The clock a test gives the server: it moves only when the test advances it, so a test never
// sleeps through a period and never depends on how fast the machine runs.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "core/Clock.h"

namespace vek::test {

class ManualClock final : public server::Clock {
 public:
  // Starts at the given wall time; the monotonic time starts at its epoch.
  explicit ManualClock(std::int64_t wall_ticks);

  std::int64_t WallTicks() const override;
  TimePoint Now() const override;
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                 const std::function<bool()>& done) const override;

  // Moves both times forward and wakes every wait, so a thread whose deadline has passed goes on.
  void Advance(Duration duration);

  // Threads waiting on this clock for a time still ahead (a thread whose deadline has passed is
  // about to run, not asleep), and the waits begun so far: a test that sees a new wait
  // begin knows the thread finished its work and counted its next period, so an Advance from then
  // on is not lost in the work.
  std::size_t Sleepers() const;
  std::uint64_t WaitsBegun() const;

 private:
  struct Waiter {
    std::mutex* mutex;
    std::condition_variable* cv;
    TimePoint deadline;
  };

  // Guards the two times; taken alone, never while waiting for another lock.
  mutable std::mutex time_mutex_;
  const std::int64_t start_wall_ticks_;
  TimePoint now_{};
  // Guards the waiters; Advance holds it while it takes each waiter's mutex to notify it.
  mutable std::mutex waiters_mutex_;
  mutable std::vector<Waiter> waiters_;
  mutable std::uint64_t waits_begun_ = 0;
};

}  // namespace vek::test
