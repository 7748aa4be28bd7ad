#pragma once
// One race lobby: the players who asked for the same race. A signed-in player holds a shared
// reference to the lobby it is in.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "racing/GameLobbyPlayer.h"

namespace vek::server {

class GameLobby {
 public:
  GameLobby(std::int64_t lobby_id, std::string race_id) : lobby_id_(lobby_id), race_id_(std::move(race_id)) {}
  GameLobby(const GameLobby&) = delete;
  GameLobby& operator=(const GameLobby&) = delete;

  std::int64_t LobbyId() const { return lobby_id_; }
  const std::string& RaceId() const { return race_id_; }

  // Takes the member with this uid out of the lobby (and out of the racers unless it finished);
  // nothing when it is not a member.
  void RemovePlayer(std::uint32_t uid);

 private:
  const std::int64_t lobby_id_;
  const std::string race_id_;

  std::mutex mutex_;
  // Guarded by mutex_, in join order.
  std::vector<std::shared_ptr<GameLobbyPlayer>> players_;
  std::vector<std::shared_ptr<GameLobbyPlayer>> racers_;
};

}  // namespace vek::server
