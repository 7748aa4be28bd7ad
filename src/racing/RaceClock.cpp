/*
 * Splits a tick count into minutes, seconds and hundredths by truncating division, each step
 * working on what the step before left over.
 */
#include "racing/RaceClock.h"

namespace vek::server {

RaceTime SplitRaceTime(std::int64_t ticks) {
  RaceTime time;
  time.minutes = ticks / kTicksPerMinute;
  const std::int64_t rest = ticks - time.minutes * kTicksPerMinute;
  time.seconds = rest / kTicksPerSecond;
  time.hundredths = (rest - time.seconds * kTicksPerSecond) / kTicksPerHundredth;
  return time;
}

}  // namespace vek::server
