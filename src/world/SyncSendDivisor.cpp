/*
 * Works out the send divisor for one pair of vehicles, judging the other vehicle's slowness itself
 * from its speed rather than taking it from the caller.
 */
#include "world/SyncSendDivisor.h"

#include <cmath>

namespace vek::server {

std::uint32_t SyncSendDivisor(const SyncState& recipient, const SyncState& other) {
  std::uint32_t divisor = 1;
  if (other.Speed() < kSlowSpeed) divisor *= 2;
  const float d0 = recipient.position[0] - other.position[0];
  const float d1 = recipient.position[1] - other.position[1];
  const float d2 = recipient.position[2] - other.position[2];
  const float distance = std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
  for (const float step : kSyncDistanceSteps) {
    // A fast vehicle 250 units away passes the 100 and 200 steps, so the divisor doubles from 1 to
    // 4.
    if (distance > step) divisor *= 2;
  }
  return divisor;
}

}  // namespace vek::server
