#pragma once
// Says yes at most once per interval, the first time always: how a flood is told to a player and
// to the log now and then rather than once per line. Time is the monotonic clock's, whether read
// from it directly or through the server's injected clock, whose time points are the same type.
#include <chrono>

namespace vek {

class ReportLimiter {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  bool Due(TimePoint now, Duration interval) {
    if (reported_ever_ && now - last_report_ < interval) return false;
    reported_ever_ = true;
    last_report_ = now;
    return true;
  }

 private:
  bool reported_ever_ = false;
  TimePoint last_report_{};
};

}  // namespace vek
