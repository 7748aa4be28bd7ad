#pragma once
// The race lobbies. Loading races and gamemodes, making lobbies and the update thread come with
// the racing subsystem; for now it holds the (empty) lobby list the server core clears players
// from.
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>

#include "core/config/RacingConfig.h"
#include "core/IConnectionEndListener.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class NetworkService;
class GameLobby;

class LobbyService final : public IConnectionEndListener {
 public:
  static constexpr std::string_view component_name = "class vek::server::LobbyService";

  LobbyService(std::shared_ptr<NetworkService> network, std::shared_ptr<spdlog::logger> logger,
               const RacingConfig& racing);
  LobbyService(const LobbyService&) = delete;
  LobbyService& operator=(const LobbyService&) = delete;

  // Takes the connection's player out of every lobby that holds it; nothing for a connection that
  // is in none.
  void RemovePlayerFromLobbies(rivo::DualConnection& connection);

  // A connection ends: its player leaves its lobby (the lobby tells its other members) before the
  // others hear that the player left the server.
  void OnConnectionEnding(rivo::DualConnection& connection, std::string_view reason) override;

 private:
  std::shared_ptr<NetworkService> network_;
  std::shared_ptr<spdlog::logger> logger_;
  RacingConfig config_;
  std::mutex mutex_;
  // Guarded by mutex_.
  std::vector<std::shared_ptr<GameLobby>> lobbies_;
};

}  // namespace vek::server
