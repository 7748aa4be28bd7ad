#pragma once
// Says yes at most once per interval, the first time always: how a flood is told to a player and
// to the log now and then rather than once per line.
#include "core/Clock.h"

namespace vek::server {

class ReportLimiter {
 public:
  bool Due(Clock::TimePoint now, Clock::Duration interval) {
    if (reported_ever_ && now - last_report_ < interval) return false;
    reported_ever_ = true;
    last_report_ = now;
    return true;
  }

 private:
  bool reported_ever_ = false;
  Clock::TimePoint last_report_{};
};

}  // namespace vek::server
