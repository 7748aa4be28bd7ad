#pragma once
// A player's blacklist progression, kept as a document in the career data. Levels count down
// from the entry level towards max_bin.
#include <cstdint>
#include <string_view>

#include "wire/Record.h"

namespace vek::server {

struct CareerProgressionExtendedData {
  std::int32_t current_bin = 0;
  std::int32_t current_bin_races_won = 0;
  std::int32_t current_bin_races_played = 0;
  std::int32_t next_bin_wins_goal = 0;   // wins on this level that reach the next one
  std::int32_t next_bin_plays_goal = 0;  // races on this level that reach the next one
  std::int32_t total_races_won = 0;
  std::int32_t total_races_played = 0;
  std::int32_t max_bin = 0;  // the last level

  static constexpr std::string_view type_name = "vek::server::CareerProgressionExtendedData";
  static constexpr auto fields() {
    using quorvex::field;
    using T = CareerProgressionExtendedData;
    return quorvex::fields(
        field("current_bin", &T::current_bin), field("current_bin_races_won", &T::current_bin_races_won),
        field("current_bin_races_played", &T::current_bin_races_played),
        field("next_bin_wins_goal", &T::next_bin_wins_goal),
        field("next_bin_plays_goal", &T::next_bin_plays_goal), field("total_races_won", &T::total_races_won),
        field("total_races_played", &T::total_races_played), field("max_bin", &T::max_bin));
  }
  friend bool operator==(const CareerProgressionExtendedData&,
                         const CareerProgressionExtendedData&) = default;
};

// A player who has no progression document yet stands here.
inline constexpr CareerProgressionExtendedData kNewPlayerProgression{.current_bin = 15,
                                                                     .current_bin_races_won = 0,
                                                                     .current_bin_races_played = 0,
                                                                     .next_bin_wins_goal = 3,
                                                                     .next_bin_plays_goal = 6,
                                                                     .total_races_won = 0,
                                                                     .total_races_played = 0,
                                                                     .max_bin = 1};

}  // namespace vek::server
