#include "racing/ScoredRaceGamemode.h"

#include <cmath>
#include <limits>

#include "racing/GameLobbyPlayer.h"

namespace vek::server {

namespace {

// Points that are not finite (a corrupt speed, say) rank with the lowest, never beside the rest.
float RankedPoints(float points) {
  return std::isfinite(points) ? points : -std::numeric_limits<float>::infinity();
}

}  // namespace

ProgressComparison ScoredRaceGamemode::ComparePlayerProgress(const RankedMember& a, const RankedMember& b) {
  const float a_points = RankedPoints(a.member->points);
  const float b_points = RankedPoints(b.member->points);
  if (a_points == b_points) return CheckpointRaceGamemode::ComparePlayerProgress(a, b);
  return a_points > b_points ? ProgressComparison::AIsAhead : ProgressComparison::BIsAhead;
}

}  // namespace vek::server
