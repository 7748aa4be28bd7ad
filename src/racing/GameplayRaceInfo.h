/*
 * Describes a race as loaded data. GameplayRaceInfo holds its type, region, lap count, reward,
 * length and a list of GameplayRaceCheckpoint, and keeps its ranking choices in
 * GameplayRaceOptions. Each of the three pairs a constant type_name with a fields() list that
 * names every member next to its pointer, for the record code of wire/Record.h. The two nested
 * records appear in that list as single fields of GameplayRaceInfo.
 */
#pragma once
// A race as its race file describes it. Loaded once and shared, never changed afterwards: the race
// list and every lobby of the race hold the same record.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "racing/GameplayRaceRegion.h"
#include "racing/GameplayRaceType.h"
#include "wire/Record.h"
#include "wire/Vec.h"

namespace vek::server {

struct GameplayRaceOptions {
  bool distance_ranking = false;
  bool score_ranking = false;

  static constexpr std::string_view type_name = "vek::server::GameplayRaceOptions";
  static constexpr auto fields() {
    using quorvex::field;
    using T = GameplayRaceOptions;
    return quorvex::fields(field("distance_ranking", &T::distance_ranking),
                           field("score_ranking", &T::score_ranking));
  }
};

struct GameplayRaceCheckpoint {
  lm::Vec3 position;
  lm::Vec3 dimensions;
  float rotation = 0;
  float radius = 0;

  static constexpr std::string_view type_name = "vek::server::GameplayRaceCheckpoint";
  static constexpr auto fields() {
    using quorvex::field;
    using T = GameplayRaceCheckpoint;
    return quorvex::fields(field("position", &T::position), field("dimensions", &T::dimensions),
                           field("rotation", &T::rotation), field("radius", &T::radius));
  }
};

struct GameplayRaceInfo {
  std::string id;
  // Both enums start at Invalid, so a record whose type or region was never set keeps that value.
  GameplayRaceType type = GameplayRaceType::Invalid;
  GameplayRaceRegion region = GameplayRaceRegion::Invalid;
  GameplayRaceOptions options;
  std::int32_t num_laps = 0;
  bool cops_enabled = false;
  std::vector<GameplayRaceCheckpoint> checkpoints;  // the last one is the finish
  std::int32_t reward = 0;
  float length = 0;  // metres

  static constexpr std::string_view type_name = "vek::server::GameplayRaceInfo";
  static constexpr auto fields() {
    using quorvex::field;
    using T = GameplayRaceInfo;
    // The list must name every member; one left out here is not part of the record's field list.
    return quorvex::fields(field("id", &T::id), field("type", &T::type), field("region", &T::region),
                           field("options", &T::options), field("num_laps", &T::num_laps),
                           field("cops_enabled", &T::cops_enabled), field("checkpoints", &T::checkpoints),
                           field("reward", &T::reward), field("length", &T::length));
  }
};

}  // namespace vek::server
