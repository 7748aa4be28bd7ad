#pragma once
// The server core's packet handlers, and the check the dispatcher makes for every handler that
// needs a signed-in player.
#include "core/CoreArea.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::server {

// The dispatcher's check of a signed-in player. A frame of a connection that has not signed in is
// refused with "Componentable: Component class vek::server::components::SignedPlayer not found":
// the same text, and so the same road, as a handler that looks its player up itself. A datagram
// of one is dropped without a word.
rivo::HandlerSystem::SessionGate SignedPlayerGate();

void RegisterCoreHandlers(rivo::HandlerSystem& handlers, const CoreArea& area);

}  // namespace vek::server
