#include "world/VehicleHandlers.h"
#include "world/SyncIntake.h"

#include "wire/rivo/HandlerSystem.h"

namespace vek::server {

void RegisterVehicleHandlers(rivo::HandlerSystem& handlers, const WorldArea& area) {
  handlers.Register<packets::carsync::PlayerSpawned, &HandlePlayerSpawned>(rivo::kSignedInOnStrand, area);
  handlers.Register<packets::carsync::PlayerDespawned, &HandlePlayerDespawned>(rivo::kSignedInOnStrand, area);
  // Over TCP or by datagram; a datagram's handler runs in place on the socket's receive thread,
  // outside the connection's strand.
  handlers.Register<packets::sync::IncomingSync, &HandleIncomingSync>(rivo::kSignedInOnStrand, area);
}

}  // namespace vek::server
