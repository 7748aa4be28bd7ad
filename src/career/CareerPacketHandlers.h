#pragma once
// The career packets a client sends when its player buys, sells, customizes or tunes a car or
// saves its settings. Each handler starts the career service's operation and returns at once;
// the operation's callback sends the refreshed profile, logs a failure, or disconnects the player
// when a failure leaves the client's view of its career wrong. With the online career off a
// packet is dropped with a debug line; a connection that has not signed in is closed by the
// registration's policy before the handler runs.
#include <spdlog/fwd.h>
#include <memory>

#include "wire/Packet.h"
#include "wire/packets/career.h"
#include "wire/rivo/HandlerResult.h"

namespace rivo {
class DualConnection;
class HandlerSystem;
}  // namespace rivo

namespace vek::server {

class OnlineCareerService;
class PlayerService;

// The services the career handlers use, bound where they are registered.
struct CareerArea {
  std::shared_ptr<spdlog::logger> logger;
  std::shared_ptr<OnlineCareerService> career;
  std::shared_ptr<PlayerService> players;
};

rivo::HandlerResult HandleNotifyVehiclePurchased(
    rivo::DualConnection& connection, const Packet<packets::career::NotifyVehiclePurchased>& packet,
    const CareerArea& area);
rivo::HandlerResult HandleNotifyVehicleSold(rivo::DualConnection& connection,
                                            const Packet<packets::career::NotifyVehicleSold>& packet,
                                            const CareerArea& area);
rivo::HandlerResult HandleNotifyVehicleCustomizationUpdated(
    rivo::DualConnection& connection,
    const Packet<packets::career::NotifyVehicleCustomizationUpdated>& packet, const CareerArea& area);
rivo::HandlerResult HandleUpdateProfilePreferences(
    rivo::DualConnection& connection, const Packet<packets::career::UpdateProfilePreferences>& packet,
    const CareerArea& area);
rivo::HandlerResult HandleNotifyPerformanceTuningUpdated(
    rivo::DualConnection& connection, const Packet<packets::career::NotifyPerformanceTuningUpdated>& packet,
    const CareerArea& area);

void RegisterCareerHandlers(rivo::HandlerSystem& handlers, const CareerArea& area);

}  // namespace vek::server
