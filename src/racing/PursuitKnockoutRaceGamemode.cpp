/*
 * Turns the lap knockout into a pursuit: a knocked-out racer is respawned in a cop car, has its
 * collision mask changed and is flagged as a cop, and cops always rank behind racers. On join each
 * player is greeted, and one arriving in a car whose fingerprint name starts with the police
 * prefix is respawned in the racer car. Two flags in each member's state tie these steps together.
 * The cop flag drives the ranking, and the respawned flag tells OnPlayerLeave to put the player
 * back in its spawned vehicle.
 */
#include "racing/PursuitKnockoutRaceGamemode.h"

#include <optional>
#include <string>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "chat/ChatService.h"
#include "core/PlayerService.h"
#include "core/components/SignedPlayer.h"
#include "racing/GameLobby.h"
#include "racing/VehicleControl.h"
#include "world/VerificationService.h"

namespace vek::server {

namespace {

const std::string kIsCopKey = "pursuit_ko_is_cop";
const std::string kRespawnedKey = "pursuit_ko_respawned";
constexpr std::string_view kRacerCar = "carreragt";
constexpr std::string_view kCopCar = "cs_c6_copsporthench";
constexpr std::string_view kPoliceNamePrefix = "cop";

// Reaches this one connection only, unlike the lobby-wide messages sent through _lobby.
void SendToPlayer(rivo::DualConnection& connection, std::string_view text) {
  connection.Send(BuildChatMessage(0, text));
}

// The car the server puts the player into; false, and the player keeps its car, when no vehicle
// fingerprint bears the name.
bool RespawnIn(const RaceArea& area, rivo::DualConnection& connection, std::string_view car_name) {
  const std::optional<std::uint32_t> hash = area.verification->GetFingerprintTargetHash(car_name);
  if (!hash) return false;
  area.players->RespawnPlayerSilently(connection, *hash, std::nullopt);
  return true;
}

}  // namespace

void PursuitKnockoutRaceGamemode::OnPlayerJoin(rivo::DualConnection& connection,
                                               components::SignedPlayer& player,
                                               const std::shared_ptr<GameLobbyPlayer>& member) {
  // The base join runs first, so the knocked-out flag is set next to the two flags set here.
  LapKnockoutRaceGamemode::OnPlayerJoin(connection, player, member);
  member->SetFlag(kRespawnedKey, false);
  member->SetFlag(kIsCopKey, false);
  SendToPlayer(
      connection,
      fmt::format(
          "[PURSUIT] Welcome to Pursuit Knockout, {}!\n          Every racer who gets knocked out becomes a cop.\n          Cops can pass through barriers to intercept racers on their way.\n          Have fun!",
          player.Name()));
  const std::optional<std::string> model =
      area.verification->GetFingerprintTargetName(player.CurrentVehicle().model_hash);
  // A car with no fingerprint name, or one outside the police prefix, is let in as it is.
  if (!model || !model->starts_with(kPoliceNamePrefix)) return;
  // When the racer car has no fingerprint the player keeps the police car and the respawned flag
  // stays false, so nothing is restored on leave.
  if (!RespawnIn(area, connection, kRacerCar)) return;
  member->SetFlag(kRespawnedKey, true);
  SendToPlayer(
      connection,
      "[WARNING] You tried entering Pursuit Knockout with a police car.\n          You were respawned in a racer vehicle to keep the game balanced.");
}

void PursuitKnockoutRaceGamemode::OnPlayerLeave(rivo::DualConnection& connection,
                                                components::SignedPlayer& player,
                                                const std::shared_ptr<GameLobbyPlayer>& member) {
  LapKnockoutRaceGamemode::OnPlayerLeave(connection, player, member);
  // Only players this mode respawned get their car back; any other player leaves in whatever it
  // drives.
  if (!member->FlagOr(kRespawnedKey, false)) return;
  const components::PlayerVehicle own = player.SpawnedVehicle();
  area.players->RespawnPlayerSilently(connection, own.model_hash, own.customization);
  SendToPlayer(connection, "[PURSUIT] Your original vehicle has been restored.");
}

ProgressComparison PursuitKnockoutRaceGamemode::ComparePlayerProgress(const RankedMember& a,
                                                                      const RankedMember& b) {
  const bool a_cop = a.member->FlagOr(kIsCopKey, false);
  const bool b_cop = b.member->FlagOr(kIsCopKey, false);
  if (a_cop == b_cop) return LapKnockoutRaceGamemode::ComparePlayerProgress(a, b);
  // For a mixed pair the cop is behind whatever the laps. Example: a racer on lap 1 and a cop on
  // lap 3 gives the racer ahead.
  return a_cop ? ProgressComparison::BIsAhead : ProgressComparison::AIsAhead;
}

void PursuitKnockoutRaceGamemode::KnockOutPlayer(rivo::DualConnection& connection,
                                                 components::SignedPlayer& player,
                                                 const std::shared_ptr<GameLobbyPlayer>& member) {
  logger->info("{}Player '{}' knocked out and respawned as cop on lap {}", LogHead("pursuit_ko"),
               player.Name(), member->laps);
  _lobby.SendLobbyMessageUnlocked(
      fmt::format("[PURSUIT] {} got knocked out and is now a cop!", player.Name()), false);
  // The cop car may have no fingerprint; the collision change and the cop flag below still apply.
  const bool respawned = RespawnIn(area, connection, kCopCar);
  area.players->SendVehicleControlCommand(connection, kControlCollision, kCopCollisionMask);
  SendToPlayer(
      connection,
      "[PURSUIT] You are now a cop! Barriers have been disabled for you. Catch the remaining racers if you can!");
  // Set only on a real respawn; a flag already set on join stays true either way.
  if (respawned) member->SetFlag(kRespawnedKey, true);
  // From here on ComparePlayerProgress ranks this member behind every racer.
  member->SetFlag(kIsCopKey, true);
}

}  // namespace vek::server
