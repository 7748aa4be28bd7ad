/*
 * Only WallTicks can wait: while holding_, each call takes the next number and sits in waiting_
 * until that number is in let_through_, the hold ends or kLongestHold passes, then erases it from
 * both sets. Now and WaitUntil go straight to the shared system clock.
 */
#include "support/HeldWallClock.h"

#include <chrono>

namespace vek::test {

namespace {
// A test that forgets to let a look through fails on its own waits; the server still stops.
constexpr std::chrono::seconds kLongestHold{120};
}  // namespace

std::int64_t HeldWallClock::WallTicks() const {
  {
    std::unique_lock lock(mutex_);
    if (holding_) {
      const std::uint64_t look = next_look_++;
      waiting_.insert(look);
      changed_.wait_for(lock, kLongestHold, [&] { return let_through_.contains(look) || !holding_; });
      waiting_.erase(look);
      let_through_.erase(look);
    }
  }
  // Read after the wait, so a held look returns the time at which it was let through.
  return server::SystemClock::Shared()->WallTicks();
}

HeldWallClock::TimePoint HeldWallClock::Now() const {
  return server::SystemClock::Shared()->Now();
}

bool HeldWallClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                              TimePoint deadline, const std::function<bool()>& done) const {
  return server::SystemClock::Shared()->WaitUntil(lock, cv, deadline, done);
}

void HeldWallClock::Hold() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

std::uint64_t HeldWallClock::NextLook() const {
  std::lock_guard lock(mutex_);
  return next_look_;
}

bool HeldWallClock::Waiting(std::uint64_t from) const {
  std::lock_guard lock(mutex_);
  for (auto it = waiting_.lower_bound(from); it != waiting_.end(); ++it) {
    if (!let_through_.contains(*it)) return true;
  }
  return false;
}

bool HeldWallClock::LetOneThrough(std::uint64_t from) {
  std::lock_guard lock(mutex_);
  for (auto it = waiting_.lower_bound(from); it != waiting_.end(); ++it) {
    // A look already let through but not yet woken is skipped: with waiting_ holding 3 and 5 and 3
    // let through, the call lets 5 through.
    if (let_through_.insert(*it).second) {
      changed_.notify_all();
      return true;
    }
  }
  return false;
}

void HeldWallClock::LetAllThrough() {
  std::lock_guard lock(mutex_);
  holding_ = false;
  changed_.notify_all();
}

}  // namespace vek::test
