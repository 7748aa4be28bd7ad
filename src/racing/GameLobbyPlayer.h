#pragma once
// One member of a race lobby. The race mode keeps all it knows of a racer here; every field is
// read and written under the lobby's mutex.
#include <any>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "wire/Vec.h"

namespace vek::server {

struct GameLobbyPlayer {
  std::uint32_t uid = 0;  // the player's connection id
  bool is_leader = false;
  bool is_ready = false;
  std::uint32_t next_checkpoint = 0;
  float points = 0;
  std::int32_t laps = 0;
  // A finished racer stays among the racers after leaving, so that later places still count it.
  bool finished = false;
  std::int64_t lap_start_ticks = 0;  // 100-ns wall-clock ticks
  std::int64_t ready_ticks = 0;      // when the member last readied
  // Where and when the racer's first leg began: its last known position when the race started
  // (none when it had sent none), at the start or its readying, whichever was later.
  std::optional<lm::Vec3> origin;
  std::int64_t origin_ticks = 0;
  // Checkpoints taken in this race, when the last one was taken, and whether a leg (from the
  // origin or between two checkpoints) was covered faster than a car may go: such a finish is not
  // paid.
  std::uint32_t checkpoints_taken = 0;
  std::int64_t last_checkpoint_ticks = 0;
  bool impossible_leg = false;
  // Per-player flags of the race modes.
  std::unordered_map<std::string, std::any> state;

  // The flag under key; raises when the key holds no boolean.
  bool Flag(const std::string& key) const {
    const auto it = state.find(key);
    if (it == state.end()) throw std::runtime_error("GameLobbyPlayer: no state '" + key + "'");
    return std::any_cast<bool>(it->second);
  }
  // The flag under key, or fallback when the key was never set: a member that missed a race
  // mode's join must not fail the whole lobby's mode.
  bool FlagOr(const std::string& key, bool fallback) const {
    return state.contains(key) ? Flag(key) : fallback;
  }
  void SetFlag(const std::string& key, bool value) { state[key] = value; }
};

}  // namespace vek::server
