/*
 * Turns the checkpoint course into laps. Each pass over the last checkpoint raises the racer's lap
 * count. Before the final lap, the lap time is announced and the course restarts from checkpoint
 * zero; on the final lap, the base mode's race finish runs instead. Ranking compares laps first
 * and falls back to the base mode's checkpoint comparison only on a tie.
 */
#include "racing/CircuitRaceGamemode.h"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "core/components/SignedPlayer.h"
#include "racing/GameLobby.h"
#include "racing/RaceClock.h"

namespace vek::server {

ProgressComparison CircuitRaceGamemode::ComparePlayerProgress(const RankedMember& a, const RankedMember& b) {
  // Equal laps defer to the base comparison; otherwise more laps wins whatever the checkpoint
  // distances are.
  if (a.member->laps == b.member->laps) return CheckpointRaceGamemode::ComparePlayerProgress(a, b);
  return a.member->laps > b.member->laps ? ProgressComparison::AIsAhead : ProgressComparison::BIsAhead;
}

void CircuitRaceGamemode::OnFinalCheckpointReached(rivo::DualConnection& connection,
                                                   components::SignedPlayer& player,
                                                   const std::shared_ptr<GameLobbyPlayer>& member) {
  // The count rises before the test, so with num_laps 3 the third pass over the last checkpoint
  // finishes the race.
  ++member->laps;
  if (member->laps < race->num_laps) {
    OnPlayerFinishLap(connection, player, member);
  } else {
    OnPlayerFinishRace(connection, player, member, "");
  }
}

void CircuitRaceGamemode::OnPlayerFinishLap(rivo::DualConnection&, components::SignedPlayer& player,
                                            const std::shared_ptr<GameLobbyPlayer>& member) {
  const std::int64_t now = _lobby.GetClock().WallTicks();
  std::int64_t lap = now - member->lap_start_ticks;
  // Only the first lap is timed from the race start stamped in SetPlayerReady, so only it loses
  // the start allowance: with 9000 ticks since lap_start_ticks, the shown time is 9000 minus
  // kStartAllowanceTicks. Later laps start where the previous one ended.
  if (member->laps < 2) lap -= kStartAllowanceTicks;
  const RaceTime time = SplitRaceTime(lap);
  logger->info("{}Player '{}' finished lap {}/{}", LogHead("circuit"), player.Name(), member->laps,
               race->num_laps);
  _lobby.SendLobbyMessageUnlocked(
      fmt::format("[LOBBY] {} finished lap {}/{}! Time: {}:{:02}.{:02}", player.Name(), member->laps,
                  race->num_laps, time.minutes, time.seconds, time.hundredths),
      false);
  // Restarting the lap clock and the checkpoint index is what lets the next pass over the course
  // count as a new lap.
  member->lap_start_ticks = now;
  member->next_checkpoint = 0;
}

}  // namespace vek::server
