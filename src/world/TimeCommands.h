#pragma once
// The operators' time commands: settime, tclist and tcset. Each answers its sender alone and is
// for administrators only.
#include <cstdint>
#include <optional>

#include "chat/CommandTable.h"

namespace vek::server {

class TimesyncSystem;

// An hour and minute of the clock, the minutes folded into the hours and the hours into one day.
struct ClockTime {
  std::int64_t hours = 0;
  std::int64_t minutes = 0;
  float time_of_day = 0.0f;
};

// None for negative hours or minutes. Computed in 64 bits, so no typed value can overflow.
std::optional<ClockTime> ClockTimeOf(std::int32_t hours, std::int32_t minutes);

// The commands call into timesync, which must outlive the command service's use of them. They are
// for a time sync that runs.
CommandTable TimeCommands(TimesyncSystem& timesync);

}  // namespace vek::server
