#pragma once
// Racers rank by points first (a points total that is not finite ranks last).
#include "racing/CheckpointRaceGamemode.h"

namespace vek::server {

class ScoredRaceGamemode : public CheckpointRaceGamemode {
 public:
  using CheckpointRaceGamemode::CheckpointRaceGamemode;

  ProgressComparison ComparePlayerProgress(const RankedMember& a, const RankedMember& b) override;
};

}  // namespace vek::server
