#pragma once
// A race mode tied to the lobby that owns it (the lobby outlives its race mode).
#include "racing/IRaceGamemode.h"

namespace vek::server {

class GameLobby;

class LobbyRaceGamemode : public IRaceGamemode {
 protected:
  explicit LobbyRaceGamemode(GameLobby& lobby) : _lobby(lobby) {}

  GameLobby& _lobby;
};

}  // namespace vek::server
