#pragma once
// How a finished race moves a player through the blacklist levels.
#include <cstdint>

#include "career/CareerProgressionExtendedData.h"

namespace vek::career {

struct BinGoals {
  std::int32_t wins = 0;
  std::int32_t plays = 0;
};

// What leaving level bin takes; the goals grow by 30 % a level from 3 wins at level 15.
BinGoals GoalsOfBin(std::int32_t bin);

// Counts one race; at most one level is gained, never past max_bin.
server::CareerProgressionExtendedData CountFinishedRace(server::CareerProgressionExtendedData progression,
                                                        bool won);

}  // namespace vek::career
