#pragma once
// The operators' time commands: settime, tclist and tcset. Each answers its sender alone and
// refuses anyone without RCON rights.
#include <cstdint>
#include <optional>

namespace vek::server {

class CommandService;
class TimesyncSystem;

// An hour and minute of the clock, the minutes folded into the hours and the hours into one day.
struct ClockTime {
  std::int64_t hours = 0;
  std::int64_t minutes = 0;
  float time_of_day = 0.0f;
};

// None for negative hours or minutes. Computed in 64 bits, so no typed value can overflow.
std::optional<ClockTime> ClockTimeOf(std::int32_t hours, std::int32_t minutes);

// The commands call into timesync, which must outlive the command service's use of them.
void RegisterTimeCommands(CommandService& commands, TimesyncSystem& timesync);

}  // namespace vek::server
