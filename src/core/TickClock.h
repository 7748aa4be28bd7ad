#pragma once
// Points in time kept in components: the wall clock in 100-ns ticks, signed 64-bit.
#include <cstdint>

namespace vek::server {

inline constexpr std::int64_t kTicksPerSecond = 10'000'000;

std::int64_t WallClockTicks();

}  // namespace vek::server
