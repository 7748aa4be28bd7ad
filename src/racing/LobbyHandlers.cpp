/*
 * Handles the three lobby packets of a signed-in player and registers them on the handler system.
 * A request leaves the current lobby, joins or creates one through LobbyService::JoinFreeLobby,
 * records it on the player and tells telemetry. Leaving and readying act only when the player has
 * a current lobby. Requests and readies first draw on the player's relay budget and are dropped
 * when it is spent.
 */
#include "racing/LobbyHandlers.h"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "core/CoreLimits.h"
#include "core/IPlayerTelemetry.h"
#include "core/PlayerService.h"
#include "core/RelayBudget.h"
#include "core/components/SignedPlayer.h"
#include "racing/GameLobby.h"
#include "racing/LobbyService.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::server {

rivo::HandlerResult HandleLobbyRequest(rivo::DualConnection& connection,
                                       const Packet<packets::racing::LobbyRequest>& packet,
                                       const LobbyArea& area) {
  // Checked before anything changes, so a request over budget leaves the player in its lobby.
  if (!area.relay->Admit(connection, kLobbyRequestPlace, kLobbyRequestBytes))
    return rivo::HandlerResult::Handled;
  const std::string& race_id = packet.body.race_id;
  const auto player = connection.GetComponent<components::SignedPlayer>();
  area.logger->info("Player '{}' requests lobby for event '{}'", player->Name(), race_id);

  // The old lobby is left before the join, even when the request names the same race.
  LeaveCurrentLobby(*player);
  const auto lobby =
      area.lobbies->JoinFreeLobby(race_id, connection, [&](const packets::racing::LobbyAccepted& accepted) {
        connection.Send(Packet<packets::racing::LobbyAccepted>(accepted));
      });
  if (!lobby) {
    // A null result for an ending connection is not a bad race id; its end is already under way,
    // so no disconnect is sent.
    if (connection.IsEndClaimed()) return rivo::HandlerResult::Handled;
    return area.players->DisconnectPlayer(
        connection, fmt::format("Failed to get free lobby (race_id={})", race_id), "Invalid race");
  }
  player->SetCurrentLobby(lobby);
  area.telemetry->NotifyPlayerJoinedLobby(connection, lobby->RaceId());
  return rivo::HandlerResult::Handled;
}

rivo::HandlerResult HandleLobbyPlayerLeftIn(rivo::DualConnection& connection,
                                            const Packet<packets::racing::LobbyPlayerLeftIn>&,
                                            const LobbyArea& area) {
  const auto player = connection.GetComponent<components::SignedPlayer>();
  if (const auto lobby = CurrentLobbyOf(*player)) {
    area.logger->info("Player '{}' left lobby for event '{}'", player->Name(), lobby->RaceId());
    LeaveCurrentLobby(*player);
  }
  return rivo::HandlerResult::Handled;
}

rivo::HandlerResult HandleLobbyPlayerReady(rivo::DualConnection& connection,
                                           const Packet<packets::racing::LobbyPlayerReady>&,
                                           const LobbyArea& area) {
  const auto player = connection.GetComponent<components::SignedPlayer>();
  if (const auto lobby = CurrentLobbyOf(*player)) {
    // Budget is drawn only for a player in a lobby; a ready from outside one costs nothing.
    if (!area.relay->Admit(connection, kLobbyReadyPlace, kLobbyReadyBytes))
      return rivo::HandlerResult::Handled;
    area.logger->info("Player '{}' readying up for event '{}'", player->Name(), lobby->RaceId());
    // The ready is keyed by connection id, the uid a lobby member holds.
    lobby->SetPlayerReady(connection.ConnectionId());
  }
  return rivo::HandlerResult::Handled;
}

void RegisterLobbyHandlers(rivo::HandlerSystem& handlers, const LobbyArea& area) {
  // Each is registered with kSignedInOnStrand; the handlers use the SignedPlayer component without
  // a null check.
  handlers.Register<packets::racing::LobbyRequest, &HandleLobbyRequest>(rivo::kSignedInOnStrand, area);
  handlers.Register<packets::racing::LobbyPlayerLeftIn, &HandleLobbyPlayerLeftIn>(rivo::kSignedInOnStrand,
                                                                                  area);
  handlers.Register<packets::racing::LobbyPlayerReady, &HandleLobbyPlayerReady>(rivo::kSignedInOnStrand,
                                                                                area);
}

}  // namespace vek::server
