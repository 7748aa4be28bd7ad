#pragma once
// The shared world's packet handlers: vehicle spawn and despawn over TCP, and the registration of
// these and of the vehicle states every client streams (world/SyncIntake.h).
#include "wire/Packet.h"
#include "wire/packets/carsync.h"
#include "wire/rivo/HandlerResult.h"
#include "world/WorldArea.h"

namespace rivo {
class DualConnection;
class HandlerSystem;
}  // namespace rivo

namespace vek::server {

// Checks the vehicle (model and attributes, restriction rules, tuning bounds, base part) and, when
// it passes, makes it the player's vehicle and announces it to every connection. A refused vehicle
// disconnects the player. A spawn beyond the player's relay budget is dropped unchecked.
rivo::HandlerResult HandlePlayerSpawned(rivo::DualConnection& connection,
                                        const Packet<packets::carsync::PlayerSpawned>& packet,
                                        const WorldArea& area);
// Takes the player's vehicle away and tells every connection, whether or not one was spawned; one
// beyond the player's relay budget is dropped.
rivo::HandlerResult HandlePlayerDespawned(rivo::DualConnection& connection,
                                          const Packet<packets::carsync::PlayerDespawned>& packet,
                                          const WorldArea& area);

void RegisterVehicleHandlers(rivo::HandlerSystem& handlers, const WorldArea& area);

}  // namespace vek::server
