/*
 * Counts lines in one-second windows, each opened by the first call that finds the last one ended;
 * every method shares the window start and both counts under one mutex.
 */
#include "core/LogLineBudget.h"

#include <chrono>
#include <utility>

namespace vek::server {

LogLineBudget::LogLineBudget(std::size_t lines_per_second) : lines_per_second_(lines_per_second) {}

void LogLineBudget::RollLocked(Clock::TimePoint now) {
  if (now - window_start_ >= std::chrono::seconds(1)) {
    window_start_ = now;
    written_in_window_ = 0;
  }
}

std::optional<std::size_t> LogLineBudget::Take(Clock::TimePoint now) {
  std::lock_guard lock(mutex_);
  RollLocked(now);
  if (written_in_window_ >= lines_per_second_) {
    ++held_back_;
    return std::nullopt;
  }
  ++written_in_window_;
  return std::exchange(held_back_, 0);
}

bool LogLineBudget::HasRoom(Clock::TimePoint now) {
  std::lock_guard lock(mutex_);
  RollLocked(now);
  return written_in_window_ < lines_per_second_;
}

void LogLineBudget::HoldBack() {
  std::lock_guard lock(mutex_);
  ++held_back_;
}

bool LogLineBudget::Idle(Clock::TimePoint now) const {
  std::lock_guard lock(mutex_);
  return held_back_ == 0 && now - window_start_ >= std::chrono::seconds(1);
}

}  // namespace vek::server
