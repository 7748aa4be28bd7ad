#pragma once
// At most so many lines of one kind a second: a request that anybody can repeat must not fill the
// log. The lines held back are counted and named in the next line written.
#include <cstddef>
#include <mutex>
#include <optional>

#include "core/Clock.h"

namespace vek::server {

class LogLineBudget {
 public:
  explicit LogLineBudget(std::size_t lines_per_second);

  // Thread-safe. Nothing when the line is to be held back; otherwise the number held back since
  // the last line written.
  std::optional<std::size_t> Take(Clock::TimePoint now);
  // Thread-safe. Whether a line would be written at now, without taking it: for a line that must
  // also pass another budget before it is written.
  bool HasRoom(Clock::TimePoint now);
  // Thread-safe. Counts a line held back by another budget of the same line, so that this
  // budget's next line names it.
  void HoldBack();
  // Whether forgetting this budget at now loses nothing: its last window has ended and no line is
  // held back.
  bool Idle(Clock::TimePoint now) const;

 private:
  // Opens a new window when the last one has ended.
  void RollLocked(Clock::TimePoint now);

  const std::size_t lines_per_second_;
  // Guards the fields below.
  mutable std::mutex mutex_;
  Clock::TimePoint window_start_{};
  std::size_t written_in_window_ = 0;
  std::size_t held_back_ = 0;
};

}  // namespace vek::server
