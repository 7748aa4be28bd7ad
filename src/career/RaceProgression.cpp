#include "career/RaceProgression.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vek::career {

namespace {

// The level every player starts from; goals are counted from the level above it.
constexpr std::int32_t kGoalBaseBin = 16;
constexpr double kFirstLevelWins = 3.0;
// Widened from single precision, as the goals have always been computed.
constexpr double kGoalGrowth = static_cast<double>(1.3f);
// A stored document may name any level; its goals (and their double) must still fit the counters.
constexpr double kMaxWinsGoal = std::numeric_limits<std::int32_t>::max() / 2;

// A stored document may hold any count; counting on must not overflow it.
void CountOne(std::int32_t& counter) {
  if (counter < std::numeric_limits<std::int32_t>::max()) ++counter;
}

}  // namespace

BinGoals GoalsOfBin(std::int32_t bin) {
  const double exponent = static_cast<double>(kGoalBaseBin) - bin;
  const double goal = std::floor(kFirstLevelWins * std::pow(kGoalGrowth, exponent));
  const auto wins = static_cast<std::int32_t>(std::clamp(goal, 0.0, kMaxWinsGoal));
  return {wins, wins * 2};
}

server::CareerProgressionExtendedData CountFinishedRace(server::CareerProgressionExtendedData p, bool won) {
  CountOne(p.total_races_played);
  CountOne(p.current_bin_races_played);
  if (won) {
    CountOne(p.current_bin_races_won);
    CountOne(p.total_races_won);
  }
  if (p.current_bin > p.max_bin && (p.current_bin_races_won >= p.next_bin_wins_goal ||
                                    p.current_bin_races_played >= p.next_bin_plays_goal)) {
    p.current_bin -= 1;
    p.current_bin_races_won = 0;
    p.current_bin_races_played = 0;
    const BinGoals goals = GoalsOfBin(p.current_bin);
    p.next_bin_wins_goal = goals.wins;
    p.next_bin_plays_goal = goals.plays;
  }
  return p;
}

}  // namespace vek::career
