#pragma once
// The racing subsystem's packet handlers: joining a lobby of a race, leaving it, readying up.
#include <spdlog/fwd.h>
#include <memory>

#include "wire/Packet.h"
#include "wire/packets/racing.h"
#include "wire/rivo/HandlerResult.h"

namespace rivo {
class DualConnection;
class HandlerSystem;
}  // namespace rivo

namespace vek::server {

class IPlayerTelemetry;
class LobbyService;
class PlayerService;
class RelayBudget;

// The services the lobby handlers use, bound where they are registered.
struct LobbyArea {
  std::shared_ptr<spdlog::logger> logger;
  std::shared_ptr<PlayerService> players;
  std::shared_ptr<LobbyService> lobbies;
  std::shared_ptr<IPlayerTelemetry> telemetry;
  // The relay budget a player's requests and readies draw on, with its chat and vehicle changes.
  std::shared_ptr<RelayBudget> relay;
};

// The player leaves its lobby and joins an open lobby of the race or a new one; a race id that no
// race file has disconnects it with "Invalid race". Beyond the player's relay budget the request is
// ignored whole: the player stays where it was.
rivo::HandlerResult HandleLobbyRequest(rivo::DualConnection& connection,
                                       const Packet<packets::racing::LobbyRequest>& packet,
                                       const LobbyArea& area);
// Nothing for a player in no lobby.
rivo::HandlerResult HandleLobbyPlayerLeftIn(rivo::DualConnection& connection,
                                            const Packet<packets::racing::LobbyPlayerLeftIn>& packet,
                                            const LobbyArea& area);
// Every member is told, again for a member already ready; beyond the player's relay budget the
// ready is ignored whole.
rivo::HandlerResult HandleLobbyPlayerReady(rivo::DualConnection& connection,
                                           const Packet<packets::racing::LobbyPlayerReady>& packet,
                                           const LobbyArea& area);

void RegisterLobbyHandlers(rivo::HandlerSystem& handlers, const LobbyArea& area);

}  // namespace vek::server
