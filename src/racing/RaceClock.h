#pragma once
// Race and lap times: 100-ns ticks, shown as minutes, seconds and hundredths.
#include <cstdint>

#include "core/Clock.h"

namespace vek::server {

inline constexpr std::int64_t kTicksPerMinute = 600'000'000;
inline constexpr std::int64_t kTicksPerHundredth = 100'000;
// The client's countdown runs three seconds after the start is stamped; a race time (and a
// first lap) leaves it out.
inline constexpr std::int64_t kStartAllowanceTicks = 3 * kTicksPerSecond;

struct RaceTime {
  std::int64_t minutes = 0;
  std::int64_t seconds = 0;
  std::int64_t hundredths = 0;
};

// Truncating integer division, as the client shows it.
RaceTime SplitRaceTime(std::int64_t ticks);

}  // namespace vek::server
