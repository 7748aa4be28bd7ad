#pragma once
// How often one vehicle's state reaches one recipient: every pass, or only every 2nd, 4th, 8th or
// 16th for a vehicle that is nearly stopped or far away.
#include <cstdint>

#include "wire/SyncState.h"

namespace vek::server {

// Below this speed a vehicle counts as nearly stopped.
inline constexpr float kSlowSpeed = 5.5f;
// Beyond each of these distances from the recipient a vehicle is sent half as often again.
inline constexpr float kSyncDistanceSteps[] = {100.0f, 200.0f, 500.0f};

// The divisor d (1, 2, 4, 8 or 16) for `other` as seen by `recipient`: other goes out in the
// passes whose number is a multiple of d. A NaN speed or distance doubles nothing.
std::uint32_t SyncSendDivisor(const SyncState& recipient, const SyncState& other);

}  // namespace vek::server
