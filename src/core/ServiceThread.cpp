#include "core/ServiceThread.h"

#include <exception>
#include <utility>

#include <spdlog/spdlog.h>

namespace vek::server {

namespace {

// now + period without overflow: a period longer than the clock can count waits forever.
Clock::TimePoint DueAfter(Clock::TimePoint now, Clock::Duration period) {
  if (period <= Clock::Duration::zero()) return now;
  if (period >= Clock::TimePoint::max() - now) return Clock::TimePoint::max();
  return now + period;
}

// The due time after a run that was due at `due`, for a tick paced OnSchedule.
Clock::TimePoint NextOnSchedule(Clock::TimePoint due, Clock::Duration period, Clock::TimePoint now) {
  const Clock::TimePoint next = DueAfter(due, period);
  return DueAfter(next, period) <= now ? now : next;
}

}  // namespace

ServiceThread::ServiceThread(std::string name, std::shared_ptr<const Clock> clock,
                             std::shared_ptr<spdlog::logger> logger)
    : name_(std::move(name)),
      clock_(std::move(clock)),
      logger_(logger ? std::move(logger) : spdlog::default_logger()),
      thread_([this] { Run(); }) {
  // Read by Stop instead of thread_, which a concurrent Stop may be joining.
  thread_id_ = thread_.get_id();
}

ServiceThread::~ServiceThread() {
  Stop();
}

void ServiceThread::Post(Task fn) {
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    posted_.push_back(std::move(fn));
  }
  wake_.notify_all();
}

void ServiceThread::Every(Clock::Duration period, Tick tick, std::string what, Pace pace) {
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    periodic_.push_back({period, std::move(tick), std::move(what), clock_->Now(), pace});
    ++periodic_changes_;
  }
  wake_.notify_all();
}

void ServiceThread::Stop() {
  // Dropped outside the lock: what a task holds may post again when it goes.
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    dropped.swap(posted_);
  }
  wake_.notify_all();
  if (thread_id_ == std::this_thread::get_id()) return;
  std::call_once(joined_, [this] {
    if (thread_.joinable()) thread_.join();
  });
}

void ServiceThread::Guarded(std::string_view what, const std::function<void()>& fn) const {
  try {
    fn();
  } catch (const std::exception& e) {
    logger_->error("{} => {} failed: {}", name_, what, e.what());
  } catch (...) {
    logger_->error("{} => {} failed", name_, what);
  }
}

Clock::TimePoint ServiceThread::NextDue() const {
  Clock::TimePoint next = Clock::TimePoint::max();
  for (const Periodic& periodic : periodic_) next = std::min(next, periodic.next);
  return next;
}

void ServiceThread::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (!posted_.empty()) {
      Task task = std::move(posted_.front());
      posted_.pop_front();
      lock.unlock();
      Guarded("Posted task", task);
      task = nullptr;  // what the task holds goes before the lock is taken again
      lock.lock();
      continue;
    }
    const Clock::TimePoint now = clock_->Now();
    Periodic* due = nullptr;
    for (Periodic& periodic : periodic_) {
      if (periodic.next <= now && (due == nullptr || periodic.next < due->next)) due = &periodic;
    }
    if (due != nullptr) {
      // Ticks are only added, never removed, while the thread runs: copying the index keeps the
      // entry found again after the vector may have grown.
      const std::size_t index = static_cast<std::size_t>(due - periodic_.data());
      const Tick tick = due->tick;
      const std::string what = due->what;
      lock.unlock();
      Guarded(what, [&] { tick(*clock_); });
      lock.lock();
      Periodic& ticked = periodic_[index];
      const Clock::TimePoint now_after = clock_->Now();
      ticked.next = ticked.pace == Pace::AfterTick ? DueAfter(now_after, ticked.period)
                                                   : NextOnSchedule(ticked.next, ticked.period, now_after);
      continue;
    }
    const std::uint64_t changes = periodic_changes_;
    const auto woken = [&] { return stop_ || !posted_.empty() || periodic_changes_ != changes; };
    const Clock::TimePoint due_at = NextDue();
    // Nothing timed to wait for: the clock is not involved.
    if (due_at == Clock::TimePoint::max()) {
      wake_.wait(lock, woken);
    } else {
      timed_waits_begun_.fetch_add(1, std::memory_order_acq_rel);
      clock_->WaitUntil(lock, wake_, due_at, woken);
    }
  }
}

}  // namespace vek::server
