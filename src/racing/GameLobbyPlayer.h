#pragma once
// One member of a race lobby.
#include <cstdint>

namespace vek::server {

struct GameLobbyPlayer {
  std::uint32_t uid = 0;  // the player's connection id
  bool is_leader = false;
  bool is_ready = false;
  // A finished racer stays among the racers after leaving, so that later places still count it.
  bool finished = false;
};

}  // namespace vek::server
