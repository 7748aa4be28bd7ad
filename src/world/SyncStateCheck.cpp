/*
 * Computes the speed from the velocity, taking the root in double precision, and tests it first.
 * Then each position coordinate is tested against NaN and the box bound.
 */
#include "world/SyncStateCheck.h"

#include <cmath>

namespace vek::server {

std::optional<std::string> CheckSyncState(const SyncState& state) {
  const auto& v = state.velocity;
  float square = v[0] * v[0] + v[1] * v[1];
  square += v[2] * v[2];
  const auto speed = static_cast<float>(std::sqrt(static_cast<double>(square)));
  // Written so that a NaN speed fails too.
  if (!(speed <= kMaxSyncSpeed)) return "Speed limit reached";
  for (const float p : state.position) {
    // An infinite coordinate fails through fabs exceeding the bound.
    if (std::isnan(p) || std::fabs(p) > kMaxSyncPositionAbs) return "Invalid position";
  }
  return std::nullopt;
}

}  // namespace vek::server
