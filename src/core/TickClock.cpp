/*
 * Reads the system clock as a signed count of 100-ns ticks since its epoch, dropping any finer
 * part.
 */
#include "core/TickClock.h"

#include <chrono>
#include <ratio>

namespace vek::server {

std::int64_t WallClockTicks() {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, kTicksPerSecond>>;
  return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace vek::server
