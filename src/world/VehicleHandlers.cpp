#include "world/VehicleHandlers.h"
#include "world/SyncIntake.h"

#include "wire/rivo/HandlerSystem.h"

namespace vek::server {

namespace {

rivo::HandlerResult OnPlayerDespawned(rivo::DualConnection& connection,
                                      const Packet<packets::carsync::PlayerDespawned>& packet) {
  return HandlePlayerDespawned(connection, packet.header);
}

}  // namespace

void RegisterVehicleHandlers(rivo::HandlerSystem& handlers) {
  handlers.Register<packets::carsync::PlayerSpawned, &HandlePlayerSpawned>(rivo::kSignedInOnStrand);
  handlers.Register<packets::carsync::PlayerDespawned, &OnPlayerDespawned>(rivo::kSignedInOnStrand);
  // Over TCP or by datagram; a datagram's handler runs on the datagram socket's strand.
  handlers.Register<packets::sync::IncomingSync, &HandleIncomingSync>(rivo::kSignedInOnStrand);
}

}  // namespace vek::server
