#pragma once
// The online career's part of a spawn and a despawn. A career spawn is accepted at once and
// checked afterwards against the cars the player owns; a despawn sends the refreshed profile.
// Both continue on the connection's strand and do nothing once it has closed.
#include <cstdint>
#include <string>

namespace rivo {
class DualConnection;
}  // namespace rivo

#include "world/WorldArea.h"

namespace vek::server {

// Disconnects the player when the claimed car is not one it owns under that model name; selects
// the car at the career backend when it is owned but not selected.
void StartSpawnCareerCheck(rivo::DualConnection& connection, const WorldArea& area,
                           const std::string& username, const std::string& vehicle,
                           std::uint32_t career_slot_id);

void StartDespawnProfileRefresh(rivo::DualConnection& connection, const WorldArea& area,
                                const std::string& username);

}  // namespace vek::server
