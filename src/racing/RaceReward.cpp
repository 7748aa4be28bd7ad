/*
 * Computes finish rewards, where each place earns a whole number of equal shares, and converts
 * measured doubles into shown 32-bit integers.
 */
#include "racing/RaceReward.h"

#include <cmath>
#include <limits>

namespace vek::server {

namespace {

// A racer's share grows by an eighth of the reward with every racer in the lobby.
constexpr double kShareGrowthPerRacer = 0.125;

}  // namespace

std::int32_t ShownWholeNumber(double value) {
  if (!std::isfinite(value)) return 0;
  constexpr double kLowest = std::numeric_limits<std::int32_t>::min();
  constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
  if (value <= kLowest) return std::numeric_limits<std::int32_t>::min();
  if (value >= kHighest) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::trunc(value));
}

std::int32_t ComputeRaceReward(std::int32_t race_reward, std::int64_t place, std::size_t racers,
                               std::size_t lobby_players) {
  if (racers < 1 || place < 1 || static_cast<std::uint64_t>(place) > racers) return 0;
  // Integer division: a reward of 1001 gives 500.
  if (place == 1 && lobby_players == 1) return race_reward / 2;
  const double count = static_cast<double>(racers);
  const double share = race_reward * (count * kShareGrowthPerRacer + 1.0) / count;
  // Example: reward 1000 and 4 racers give a share of 1000 * 1.5 / 4 = 375, so place 1 earns 1500
  // and place 4 earns 375.
  return ShownWholeNumber((count - static_cast<double>(place) + 1.0) * share);
}

}  // namespace vek::server
