/*
 * Registers the core's keep-alive tick handler for signed-in players, and builds the gate that
 * checks a connection for a SignedPlayer component.
 */
#include "core/CoreHandlers.h"

#include "core/KeepAliveHandler.h"
#include "core/components/SignedPlayer.h"
#include "wire/packets/core.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::server {

rivo::HandlerSystem::SessionGate SignedPlayerGate() {
  // The first lambda only tests; the second discards its lookup's result and calls it only for its
  // failure, so a refused frame gets a handler's own lookup error.
  return {[](const rivo::DualConnection& connection) {
            return connection.HasComponent<components::SignedPlayer>();
          },
          [](rivo::DualConnection& connection) { connection.GetComponent<components::SignedPlayer>(); }};
}

void RegisterCoreHandlers(rivo::HandlerSystem& handlers, const CoreArea& area) {
  handlers.Register<packets::core::KeepAliveTick, &HandleKeepAliveTick>(rivo::kSignedInOnStrand, area);
}

}  // namespace vek::server
