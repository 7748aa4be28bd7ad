#pragma once
// The server's one clock. Components keep points in time as wall-clock 100-ns ticks (signed
// 64-bit); service threads wait on the monotonic time point. Each server gets its clock injected:
// SystemClock in production; a test gives one that moves only when the test advances it, so it
// never sleeps through a period.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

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

}  // namespace vek::server
