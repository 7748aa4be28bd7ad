#pragma once
// The packet handlers of the world's services: world information, world triggers, speed-trap hits
// and the resource list. Each answers the asking connection alone.
#include "wire/Packet.h"
#include "wire/packets/resources.h"
#include "wire/packets/speedtraps.h"
#include "wire/packets/world.h"
#include "wire/packets/wtriggers.h"
#include "wire/rivo/HandlerResult.h"

namespace rivo {
class DualConnection;
class HandlerSystem;
}  // namespace rivo

namespace vek::server {

rivo::HandlerResult HandleWorldInfoRequest(rivo::DualConnection& connection,
                                           const Packet<packets::world::WorldInfoRequest>& packet);
rivo::HandlerResult HandleWorldTriggersRequest(
    rivo::DualConnection& connection, const Packet<packets::wtriggers::WorldTriggersRequest>& packet);
rivo::HandlerResult HandleSpeedtrapHit(rivo::DualConnection& connection,
                                       const Packet<packets::speedtraps::STNotifySpeedtrapHit>& packet);
rivo::HandlerResult HandleResourcesRequest(rivo::DualConnection& connection,
                                           const Packet<packets::resources::ResourcesRequest>& packet);

void RegisterWorldServiceHandlers(rivo::HandlerSystem& handlers);

}  // namespace vek::server
