#pragma once
// The racing subsystem's packet handlers: joining a lobby of a race, leaving it, readying up.
#include "wire/Packet.h"
#include "wire/packets/racing.h"
#include "wire/rivo/HandlerResult.h"

namespace rivo {
class DualConnection;
class HandlerSystem;
}  // namespace rivo

namespace vek::server {

// The player leaves its lobby and joins an open lobby of the race or a new one; a race id that no
// race file has disconnects it with "Invalid race".
rivo::HandlerResult HandleLobbyRequest(rivo::DualConnection& connection,
                                       const Packet<packets::racing::LobbyRequest>& packet);
// Nothing for a player in no lobby.
rivo::HandlerResult HandleLobbyPlayerLeftIn(rivo::DualConnection& connection,
                                            const Packet<packets::racing::LobbyPlayerLeftIn>& packet);
rivo::HandlerResult HandleLobbyPlayerReady(rivo::DualConnection& connection,
                                           const Packet<packets::racing::LobbyPlayerReady>& packet);

void RegisterLobbyHandlers(rivo::HandlerSystem& handlers);

}  // namespace vek::server
