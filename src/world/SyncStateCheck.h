#pragma once
// The plausibility check of one received vehicle state, before it is kept and relayed.
#include <optional>
#include <string>

#include "wire/SyncState.h"

namespace vek::server {

// No car in the game goes faster; a faster state is a cheat or a corrupt packet.
inline constexpr float kMaxSyncSpeed = 125.0F;
// The playable world lies well inside this box around the origin, on every axis.
inline constexpr float kMaxSyncPositionAbs = 30000.0F;

// Nothing when the state is plausible, otherwise "Speed limit reached" (tested first; a speed
// that is not a number counts as over the limit, since relayed it can break other clients) or
// "Invalid position".
std::optional<std::string> CheckSyncState(const SyncState& state);

}  // namespace vek::server
