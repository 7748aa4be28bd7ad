#pragma once
// The server's one clock. Components keep points in time as wall-clock 100-ns ticks (signed
// 64-bit); service threads wait on the monotonic time point. Each server gets its clock injected:
// SystemClock in production, ManualClock in tests, which moves only when the test advances it, so
// a test never sleeps through a period.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vek::server {

inline constexpr std::int64_t kTicksPerSecond = 10'000'000;

class Clock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;

  // Wall-clock time in 100-ns ticks since 1970.
  virtual std::int64_t WallTicks() const = 0;
  // Monotonic time, for periods and deadlines.
  virtual TimePoint Now() const = 0;

  // Waits on cv, with lock held on entry and on return, until done() holds or Now() reaches
  // deadline. Whoever makes done() true must notify cv while holding lock's mutex. Returns done().
  virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                         const std::function<bool()>& done) const = 0;
};

class SystemClock final : public Clock {
 public:
  // One instance serves every user; it holds no state.
  static std::shared_ptr<const Clock> Shared();

  std::int64_t WallTicks() const override;
  TimePoint Now() const override;
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                 const std::function<bool()>& done) const override;
};

class ManualClock final : public Clock {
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

}  // namespace vek::server
