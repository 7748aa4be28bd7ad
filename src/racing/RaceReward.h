#pragma once
// The money a finish earns, and the shown whole numbers of measured values.
#include <cstddef>
#include <cstdint>

namespace vek::server {

// race_reward shared out by place among racers: the winner of a lobby of one gets half the
// reward; otherwise place p of N gets (N - p + 1) * reward * (N / 8 + 1) / N. Computed in double
// precision and clamped to the signed 32-bit range; 0 unless 1 <= place <= racers.
std::int32_t ComputeRaceReward(std::int32_t race_reward, std::int64_t place, std::size_t racers,
                               std::size_t lobby_players);

// value truncated toward zero and clamped to the signed 32-bit range; 0 when it is not finite.
std::int32_t ShownWholeNumber(double value);

}  // namespace vek::server
