/*
 * Extends the circuit race with a knocked-out flag kept in each member's state. A join clears the
 * flag, and each finished lap may set it on exactly one trailing racer. Leaderboard entries report
 * it, and a knocked-out racer that leaves has its vehicle lock released. KnockOutPlayer is the
 * virtual step that announces the knockout and locks the car, so a subclass can change what a
 * knockout does.
 */
#include "racing/LapKnockoutRaceGamemode.h"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "core/PlayerService.h"
#include "core/components/SignedPlayer.h"
#include "racing/GameLobby.h"
#include "racing/VehicleControl.h"

namespace vek::server {

void LapKnockoutRaceGamemode::OnPlayerJoin(rivo::DualConnection&, components::SignedPlayer&,
                                           const std::shared_ptr<GameLobbyPlayer>& member) {
  // Set on join so the flag holds a boolean; FlagOr elsewhere covers a member that missed this
  // join.
  member->SetFlag(kKnockedOutKey, false);
}

void LapKnockoutRaceGamemode::OnPlayerLeave(rivo::DualConnection& connection, components::SignedPlayer&,
                                            const std::shared_ptr<GameLobbyPlayer>& member) {
  // Only a knocked-out racer had its car locked, so only that racer gets the release.
  if (!member->FlagOr(kKnockedOutKey, false)) return;
  area.players->SendVehicleControlCommand(connection, kControlLock, kLockReleased);
}

std::vector<packets::racing::RaceLeaderboardEntry> LapKnockoutRaceGamemode::BuildLeaderboardEntries(
    const std::vector<std::shared_ptr<GameLobbyPlayer>>& best_first) {
  auto entries = CircuitRaceGamemode::BuildLeaderboardEntries(best_first);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].knocked_out = best_first[i]->FlagOr(kKnockedOutKey, false);
  }
  return entries;
}

void LapKnockoutRaceGamemode::OnPlayerFinishLap(rivo::DualConnection& connection,
                                                components::SignedPlayer& player,
                                                const std::shared_ptr<GameLobbyPlayer>& member) {
  CircuitRaceGamemode::OnPlayerFinishLap(connection, player, member);
  std::shared_ptr<GameLobbyPlayer> behind;
  int candidates = 0;
  for (const auto& other : _lobby.GetPlayersUnlocked()) {
    // A candidate has not been knocked out and has fewer laps than the racer who just finished
    // one. Example: A has just done lap 3, B has 3 laps and C has 2; only C counts, candidates is
    // 1, and C is knocked out.
    if (other->FlagOr(kKnockedOutKey, false) || other->laps >= member->laps) continue;
    behind = other;
    ++candidates;
  }
  // With two or more behind, the last of them is caught once the others have done the lap.
  if (candidates != 1) return;
  const auto behind_connection = _lobby.GetPlayerConnectionUnlocked(behind->uid);
  // A trailing racer without a connection or sign-in is not knocked out on this lap.
  if (!behind_connection) return;
  const auto behind_player = behind_connection->FindComponent<components::SignedPlayer>();
  if (!behind_player) return;
  // The flag alone keeps this racer out of the candidates on every later lap.
  behind->SetFlag(kKnockedOutKey, true);
  KnockOutPlayer(*behind_connection, *behind_player, behind);
}

void LapKnockoutRaceGamemode::KnockOutPlayer(rivo::DualConnection& connection,
                                             components::SignedPlayer& player,
                                             const std::shared_ptr<GameLobbyPlayer>& member) {
  logger->info("{}Player '{}' knocked out on lap {}", LogHead("lap_ko"), player.Name(), member->laps);
  _lobby.SendLobbyMessageUnlocked(fmt::format("[LOBBY] {} got knocked out!", player.Name()), false);
  // Locks the client's car; OnPlayerLeave sends the matching release when this racer leaves.
  area.players->SendVehicleControlCommand(connection, kControlLock, kLockEngaged);
}

}  // namespace vek::server
