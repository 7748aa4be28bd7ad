#pragma once
// One race lobby: the players who asked for the same race. A signed-in player holds a shared
// reference to the lobby it is in.
#include <cstdint>
#include <string>
#include <utility>

namespace vek::server {

class GameLobby {
 public:
  GameLobby(std::int64_t lobby_id, std::string race_id) : lobby_id_(lobby_id), race_id_(std::move(race_id)) {}
  GameLobby(const GameLobby&) = delete;
  GameLobby& operator=(const GameLobby&) = delete;

  std::int64_t LobbyId() const { return lobby_id_; }
  const std::string& RaceId() const { return race_id_; }

 private:
  const std::int64_t lobby_id_;
  const std::string race_id_;
};

}  // namespace vek::server
