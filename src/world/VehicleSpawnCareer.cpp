/*
 * Asks the career backend for a player's profile after a spawn or a despawn and acts on the answer
 * in a callback that may run after the connection has closed. Each callback holds only a weak
 * reference to the connection and its own copies of the logger, the player service and the names
 * it needs. Any step that touches the connection goes through ContinueOnStrand. A failed request
 * is only logged, tagged with the packet it belongs to.
 */
#include "world/VehicleSpawnCareer.h"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include <algorithm>
#include <memory>

#include "career/OnlineCareerService.h"
#include "career/SendProfileDetails.h"
#include "core/PlayerService.h"
#include "wire/Packet.h"
#include "wire/rivo/ConnectionContinuation.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

using career::ServiceResponse;
using packets::career::ProfileDetails;

// With no error type the name is an empty view, and with no message the text is empty, so a
// response carrying neither still logs one line.
void LogFailure(spdlog::logger& logger, std::string_view packet,
                const ServiceResponse<ProfileDetails>& response) {
  logger.error("[{}] RequestOnlineProfileDetailsAsync failed: {} ({})", packet,
               response.error ? career::ServiceErrorTypeName(*response.error) : std::string_view{},
               response.message.value_or(""));
}

}  // namespace

void StartSpawnCareerCheck(rivo::DualConnection& connection, const WorldArea& area,
                           const std::string& username, const std::string& vehicle,
                           std::uint32_t career_slot_id) {
  // Returns before the answer arrives, so the spawn goes ahead and this check runs afterwards.
  area.career->RequestOnlineProfileDetailsAsync(
      username, [weak = connection.weak_from_this(), logger = area.logger, players = area.players,
                 api = &area.career->Api(), username, vehicle,
                 career_slot_id](const ServiceResponse<ProfileDetails>& response) {
        if (response.failed) return LogFailure(*logger, "packets::carsync::PlayerSpawned", response);
        const auto& owned = response.data->owned_cars;
        // Both the slot id and the model name must match. For example, a claim of slot 3 as model
        // "A" when slot 3 holds model "B" finds nothing and disconnects the player.
        const auto car = std::find_if(owned.cars.begin(), owned.cars.end(), [&](const auto& c) {
          return c.cid == career_slot_id && std::string_view(c.model) == vehicle;
        });
        if (car == owned.cars.end()) {
          // Disconnecting touches the connection, so it runs on the strand.
          rivo::ContinueOnStrand(weak, [vehicle, players](rivo::DualConnection& connection) {
            players->DisconnectPlayer(connection, fmt::format("Vehicle {} not found in career", vehicle),
                                      "Invalid career vehicle");
          });
          return;
        }
        // The backend is asked to change the selection only when it differs, so spawning the car
        // already selected sends nothing.
        if (car->cid != owned.selected_cid) {
          api->SetSelectedCareerVehicle(username, static_cast<std::int32_t>(car->cid));
        }
      });
}

void StartDespawnProfileRefresh(rivo::DualConnection& connection, const WorldArea& area,
                                const std::string& username) {
  area.career->RequestOnlineProfileDetailsAsync(
      username, [weak = connection.weak_from_this(),
                 logger = area.logger](const ServiceResponse<ProfileDetails>& response) {
        if (response.failed) return LogFailure(*logger, "packets::carsync::PlayerDespawned", response);
        // The profile is copied into the strand task, which uses it after this callback has
        // returned.
        rivo::ContinueOnStrand(weak, [profile = *response.data](rivo::DualConnection& connection) {
          // The message disabling the online career goes out before the profile details, in that
          // order on the same strand.
          connection.Send(Packet<packets::career::EnableOnlineCareer>({false}, 0));
          career::SendProfileDetails(connection, profile);
        });
      });
}

}  // namespace vek::server
