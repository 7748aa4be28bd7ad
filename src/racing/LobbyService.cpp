#include "racing/LobbyService.h"

#include <utility>

#include "core/components/SignedPlayer.h"
#include "racing/GameLobby.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

LobbyService::LobbyService(std::shared_ptr<NetworkService> network, std::shared_ptr<spdlog::logger> logger,
                           const RacingConfig& racing)
    : network_(std::move(network)), logger_(std::move(logger)), config_(racing) {}

void LobbyService::RemovePlayerFromLobbies(rivo::DualConnection& connection) {
  // A player's uid is its connection's id.
  std::lock_guard lock(mutex_);
  for (const auto& lobby : lobbies_) lobby->RemovePlayer(connection.ConnectionId());
}

void LobbyService::OnConnectionEnding(rivo::DualConnection& connection, std::string_view) {
  if (const auto player = connection.FindComponent<components::SignedPlayer>()) {
    if (const std::shared_ptr<GameLobby> lobby = player->CurrentLobby()) {
      lobby->RemovePlayer(player->Uid());
      player->SetCurrentLobby(nullptr);
    }
  }
  RemovePlayerFromLobbies(connection);
}

}  // namespace vek::server
