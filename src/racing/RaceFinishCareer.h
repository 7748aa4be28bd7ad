#pragma once
// The online career's part of a finish: the money award and the race count, and the text the
// finish line carries for them.
#include <spdlog/fwd.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "racing/RaceArea.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

// Starts the career steps of a finish when the player's career is active and returns the text
// that ends the finish line: extra_text alone without an active career. The reward and the count
// are announced with it, so both are the career's settling work until they are answered: a
// failure of either, either in flight at the stop's signal and either left undone by the stop is
// logged with the player, the reward and the race.
std::string StartFinishCareer(const RaceArea& area, const std::shared_ptr<spdlog::logger>& logger,
                              rivo::DualConnection& connection, const std::string& username,
                              std::string_view race_id, std::int64_t place, std::int32_t reward,
                              std::size_t lobby_players, std::string_view extra_text);

}  // namespace vek::server
