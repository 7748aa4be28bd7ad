#pragma once
// The vehicle control values the knockout modes send; their meaning lies with the client.
#include <cstdint>

namespace vek::server {

inline constexpr std::uint32_t kControlLock = 4;
inline constexpr std::uint32_t kLockEngaged = 0;
inline constexpr std::uint32_t kLockReleased = 1;
inline constexpr std::uint32_t kControlCollision = 1;
// Lets a cop pass through the barriers.
inline constexpr std::uint32_t kCopCollisionMask = 0x7000;

}  // namespace vek::server
