/*
 * Scores a speed-trap race. Each checkpoint adds the vehicle's last synced speed to the racer's
 * points, and the final checkpoint converts that sum to km/h and mph for the finish text.
 */
#include "racing/SpeedtrapRaceGamemode.h"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "core/components/SignedPlayer.h"
#include "racing/GameLobbyPlayer.h"
#include "racing/RaceReward.h"

namespace vek::server {

namespace {

constexpr float kMphPerMetrePerSecond = 2.237F;
constexpr float kKmhPerMph = 1.609F;

}  // namespace

void SpeedtrapRaceGamemode::OnCheckpointReached(rivo::DualConnection&, components::SignedPlayer& player,
                                                const std::shared_ptr<GameLobbyPlayer>& member) {
  // The speed comes from the player's last synced state and is logged in m/s.
  const float speed = player.LastSync().state.Speed();
  member->points += speed;
  logger->info("{}Player '{}' hit speedtrap #{} at {} m/s", LogHead("speedtrap"), player.Name(),
               member->next_checkpoint, speed);
}

void SpeedtrapRaceGamemode::OnFinalCheckpointReached(rivo::DualConnection& connection,
                                                     components::SignedPlayer& player,
                                                     const std::shared_ptr<GameLobbyPlayer>& member) {
  // Example: a sum of 100 m/s gives 223.7 mph and about 359.9 km/h, which are shown truncated as
  // 223 and 359.
  const float mph = member->points * kMphPerMetrePerSecond;
  const float kmh = mph * kKmhPerMph;
  OnPlayerFinishRace(
      connection, player, member,
      fmt::format(" Total Speed: {} KM/H ({} MPH)", ShownWholeNumber(kmh), ShownWholeNumber(mph)));
}

}  // namespace vek::server
