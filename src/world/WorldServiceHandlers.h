/*
 * Declares the four world-service handlers and the function that registers them. Each handler
 * takes the connection, the decoded packet and the WorldArea bound at registration, and returns a
 * HandlerResult.
 */
#pragma once
// The packet handlers of the world's services: world information, world triggers, speed-trap hits
// and the resource list. Each answers the asking connection alone.
#include "wire/Packet.h"
#include "wire/packets/resources.h"
#include "wire/packets/speedtraps.h"
#include "wire/packets/world.h"
#include "wire/packets/wtriggers.h"
#include "wire/rivo/HandlerResult.h"
#include "world/WorldArea.h"

namespace rivo {
class DualConnection;
class HandlerSystem;
}  // namespace rivo

namespace vek::server {

rivo::HandlerResult HandleWorldInfoRequest(rivo::DualConnection& connection,
                                           const Packet<packets::world::WorldInfoRequest>& packet,
                                           const WorldArea& area);
rivo::HandlerResult HandleWorldTriggersRequest(rivo::DualConnection& connection,
                                               const Packet<packets::wtriggers::WorldTriggersRequest>& packet,
                                               const WorldArea& area);
// Replies with the trap's leaderboard. An unknown trap index or a speed that is not finite gets no
// reply.
rivo::HandlerResult HandleSpeedtrapHit(rivo::DualConnection& connection,
                                       const Packet<packets::speedtraps::STNotifySpeedtrapHit>& packet,
                                       const WorldArea& area);
rivo::HandlerResult HandleResourcesRequest(rivo::DualConnection& connection,
                                           const Packet<packets::resources::ResourcesRequest>& packet,
                                           const WorldArea& area);

// Registers all four handlers with this area, each under a signed-in option.
void RegisterWorldServiceHandlers(rivo::HandlerSystem& handlers, const WorldArea& area);

}  // namespace vek::server
