#pragma once
// The vehicle states every client streams, mostly by datagram.
#include "wire/Packet.h"
#include "wire/packets/sync.h"
#include "wire/rivo/HandlerResult.h"
#include "world/WorldArea.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

// Keeps the state when it passes the check and is newer than the kept one; a state that fails the
// check disconnects the player.
rivo::HandlerResult HandleIncomingSync(rivo::DualConnection& connection,
                                       const Packet<packets::sync::IncomingSync>& packet,
                                       const WorldArea& area);

}  // namespace vek::server
