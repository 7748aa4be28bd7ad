#pragma once
// The one thread of a ticking service.
//
// Threading contract:
// - Post(fn) and Every(period, tick) may be called from any thread; everything they hand over runs
//   on this one thread, one thing at a time: posted functions first, in the order posted, then
//   periodic ticks that are due. A tick first runs at once. Paced AfterTick, its next run is due
//   one period on the clock after the tick ended; paced OnSchedule, it is due one period after the
//   run's own due time, so the runs keep a fixed rate whatever each takes: a late run is followed at
//   once by the next, and a run more than a whole period late starts the schedule afresh from now
//   rather than replaying the runs it missed.
// - Every timed wait goes through the clock, so a test's ManualClock::Advance wakes a tick that
//   is due.
// - An exception out of fn or tick is caught and logged with the service's name; the thread goes on.
// - Stop() lets the function in progress finish, runs nothing more, wakes any wait at once and joins.
//   It may be called more than once and from the thread itself (it then does not join); the
//   destructor calls it, and must not run on the thread itself. Work handed over after Stop is
//   dropped.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/fwd.h>

#include "core/Clock.h"

namespace vek::server {

class ServiceThread {
 public:
  using Task = std::function<void()>;
  using Tick = std::function<void(const Clock&)>;
  enum class Pace { AfterTick, OnSchedule };

  // Starts the thread. A null logger logs to spdlog's default logger.
  ServiceThread(std::string name, std::shared_ptr<const Clock> clock, std::shared_ptr<spdlog::logger> logger);
  ~ServiceThread();
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;

  void Post(Task fn);
  // what names the tick in the line logged when it fails: "<name> => <what> failed: <error>".
  void Every(Clock::Duration period, Tick tick, std::string what = "Periodic task",
             Pace pace = Pace::AfterTick);
  void Stop();

  const Clock& GetClock() const { return *clock_; }
  // The waits for a due time this thread has begun. The thread waits only when nothing is due, so
  // a wait that begins after a test moved its clock shows that every run due by then has run,
  // whatever other threads wait on the same clock.
  std::uint64_t TimedWaitsBegun() const { return timed_waits_begun_.load(std::memory_order_acquire); }

 private:
  struct Periodic {
    Clock::Duration period;
    Tick tick;
    std::string what;
    Clock::TimePoint next;
    Pace pace;
  };

  void Run();
  // Runs fn, logging what escapes it.
  void Guarded(std::string_view what, const std::function<void()>& fn) const;
  // The earliest due time of the periodic ticks; the end of time when there are none.
  Clock::TimePoint NextDue() const;

  const std::string name_;
  const std::shared_ptr<const Clock> clock_;
  const std::shared_ptr<spdlog::logger> logger_;
  // Guards stop_, posted_ and periodic_; the thread waits on wake_ under it.
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::deque<Task> posted_;
  std::vector<Periodic> periodic_;
  // Counts changes to periodic_, so that a wait ends when a tick is added.
  std::uint64_t periodic_changes_ = 0;
  std::atomic<std::uint64_t> timed_waits_begun_{0};
  std::once_flag joined_;
  std::thread thread_;
  std::thread::id thread_id_;
};

}  // namespace vek::server
