#include "racing/LobbyHandlers.h"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "core/PlayerService.h"
#include "core/components/LoggerComponent.h"
#include "core/components/SignedPlayer.h"
#include "core/IPlayerTelemetry.h"
#include "racing/GameLobby.h"
#include "racing/LobbyService.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::server {

rivo::HandlerResult HandleLobbyRequest(rivo::DualConnection& connection,
                                       const Packet<packets::racing::LobbyRequest>& packet) {
  const std::string& race_id = packet.body.race_id;
  const auto logger = connection.GetComponent<spdlog::logger>();
  const auto players = connection.GetComponent<PlayerService>();
  const auto lobbies = connection.GetComponent<LobbyService>();
  const auto player = connection.GetComponent<components::SignedPlayer>();
  logger->info("Player '{}' requests lobby for event '{}'", player->Name(),
               race_id);

  LeaveCurrentLobby(*player);
  const auto lobby =
      lobbies->JoinFreeLobby(race_id, connection, [&](const packets::racing::LobbyAccepted& accepted) {
        connection.Send(Packet<packets::racing::LobbyAccepted>(accepted));
      });
  if (!lobby) {
    if (connection.IsEndClaimed()) return rivo::HandlerResult::Handled;
    return players->DisconnectPlayer(
        connection, fmt::format("Failed to get free lobby (race_id={})", race_id), "Invalid race");
  }
  player->SetCurrentLobby(lobby);
  if (const auto telemetry = connection.FindComponent<IPlayerTelemetry>()) {
    telemetry->NotifyPlayerJoinedLobby(connection, lobby->RaceId());
  }
  return rivo::HandlerResult::Handled;
}

rivo::HandlerResult HandleLobbyPlayerLeftIn(rivo::DualConnection& connection,
                                            const Packet<packets::racing::LobbyPlayerLeftIn>&) {
  const auto logger = connection.GetComponent<spdlog::logger>();
  const auto player = connection.GetComponent<components::SignedPlayer>();
  if (const auto lobby = CurrentLobbyOf(*player)) {
    logger->info("Player '{}' left lobby for event '{}'", player->Name(),
                 lobby->RaceId());
    LeaveCurrentLobby(*player);
  }
  return rivo::HandlerResult::Handled;
}

rivo::HandlerResult HandleLobbyPlayerReady(rivo::DualConnection& connection,
                                           const Packet<packets::racing::LobbyPlayerReady>&) {
  const auto logger = connection.GetComponent<spdlog::logger>();
  const auto player = connection.GetComponent<components::SignedPlayer>();
  if (const auto lobby = CurrentLobbyOf(*player)) {
    logger->info("Player '{}' readying up for event '{}'", player->Name(),
                 lobby->RaceId());
    lobby->SetPlayerReady(connection.ConnectionId());
  }
  return rivo::HandlerResult::Handled;
}

void RegisterLobbyHandlers(rivo::HandlerSystem& handlers) {
  handlers.Register<packets::racing::LobbyRequest, &HandleLobbyRequest>(rivo::kSignedInOnStrand);
  handlers.Register<packets::racing::LobbyPlayerLeftIn, &HandleLobbyPlayerLeftIn>(rivo::kSignedInOnStrand);
  handlers.Register<packets::racing::LobbyPlayerReady, &HandleLobbyPlayerReady>(rivo::kSignedInOnStrand);
}

}  // namespace vek::server
