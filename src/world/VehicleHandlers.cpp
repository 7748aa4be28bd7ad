#include "world/VehicleHandlers.h"
#include "world/SyncIntake.h"

#include "wire/rivo/HandlerSystem.h"

namespace vek::server {

void RegisterVehicleHandlers(rivo::HandlerSystem& handlers) {
  handlers.Register<packets::carsync::PlayerSpawned, &HandlePlayerSpawned>(rivo::kSignedInOnStrand);
  handlers.Register<packets::carsync::PlayerDespawned, &HandlePlayerDespawned>(rivo::kSignedInOnStrand);
  // Over TCP or by datagram; a datagram's handler runs in place on the socket's receive thread,
  // outside the connection's strand.
  handlers.Register<packets::sync::IncomingSync, &HandleIncomingSync>(rivo::kSignedInOnStrand);
}

}  // namespace vek::server
