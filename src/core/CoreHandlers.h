#pragma once
// The server core's packet handlers, and the check the dispatcher makes for every handler that
// needs a signed-in player.
#include "core/CoreArea.h"

namespace rivo {
class DualConnection;
class HandlerSystem;
}  // namespace rivo

namespace vek::server {

// Raises "Componentable: Component class vek::server::components::SignedPlayer not found" for a
// connection that has not signed in: the same text, and so the same road, as a handler that looks
// its player up itself.
void RequireSignedPlayer(rivo::DualConnection& connection);

void RegisterCoreHandlers(rivo::HandlerSystem& handlers, const CoreArea& area);

}  // namespace vek::server
