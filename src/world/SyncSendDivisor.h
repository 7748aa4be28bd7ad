#pragma once
// How often one vehicle's state reaches one recipient: every pass, or only every 2nd, 4th, 8th or
// 16th for a vehicle that is nearly stopped or far away.
#include <cmath>
#include <cstdint>

#include "wire/SyncState.h"

namespace vek::server {

// Below this speed a vehicle counts as nearly stopped.
inline constexpr float kSlowSpeed = 5.5f;
// Beyond each of these distances from the recipient a vehicle is sent half as often again.
inline constexpr float kSyncDistanceSteps[] = {100.0f, 200.0f, 500.0f};

// Whether `state` counts as nearly stopped. A NaN speed does not.
inline bool IsSlow(const SyncState& state) {
  return state.Speed() < kSlowSpeed;
}

// The divisor d (1, 2, 4, 8 or 16) for `other` as seen by `recipient`: other goes out in the
// passes whose number is a multiple of d. `other_slow` is IsSlow(other), which a pass works out once
// a player rather than once a pair. A NaN speed or distance doubles nothing.
inline std::uint32_t SyncSendDivisor(const SyncState& recipient, const SyncState& other, bool other_slow) {
  std::uint32_t divisor = other_slow ? 2 : 1;
  const float d0 = recipient.position[0] - other.position[0];
  const float d1 = recipient.position[1] - other.position[1];
  const float d2 = recipient.position[2] - other.position[2];
  const float distance = std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
  for (const float step : kSyncDistanceSteps) {
    if (distance > step) divisor *= 2;
  }
  return divisor;
}

}  // namespace vek::server
