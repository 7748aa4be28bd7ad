// The player handlers of AdminCommandModule: tp, tpall, components, info, respawn, update-tuning.
#include <algorithm>
#include <chrono>
#include <cstdint>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <spdlog/logger.h>

#include "admincmd/AdminCommandModule.h"
#include "admincmd/PerformanceTuningProperties.h"
#include "chat/ChatService.h"
#include "core/Clock.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/components/SignedName.h"
#include "core/components/SignedPlayer.h"
#include "core/components/SpawnOverrideComponent.h"
#include "racing/GameLobby.h"
#include "wire/rivo/DualConnection.h"
#include "world/VerificationService.h"

namespace vek::server {

namespace {

using components::SignedPlayer;

// Shared by every handler whose first lookup by name fails, so all of them answer a wrong target
// name with the same text.
constexpr std::string_view kTargetNotFound =
    " ! The target player couldn't be found. Please check your spelling and try again.";
// Used when the second name of a teleport, or the one name of a teleport-all, matches no online
// player.
constexpr std::string_view kDestinationNotFound =
    " ! The destination player couldn't be found. Please check your spelling and try again.";

// The result of GetComponent is dereferenced at once, so the connection must carry a SignedPlayer;
// the position is the one from the player's last sync, not a live value.
lm::Vec3 PositionOf(const rivo::DualConnection& connection) {
  return connection.GetComponent<SignedPlayer>()->LastSync().state.WorldPosition();
}

}  // namespace

// from is only named in the log; mover is moved to the point goal held at its last sync.
void AdminCommandModule::TeleportToPlayer(rivo::DualConnection& from, rivo::DualConnection& mover,
                                          rivo::DualConnection& goal) {
  players_->TeleportPlayer(mover, PositionOf(goal));
  logger_->info("Administrator '{}' teleported player '{}' to '{}'", SignedName(from), SignedName(mover),
                SignedName(goal));
}

void AdminCommandModule::HandleTeleport(rivo::DualConnection& from, const Text& target,
                                        const Text& destination) {
  // Both lookups run before any check; the destination's result is read only when a destination
  // name was typed.
  const auto target_connection = players_->FindPlayerByName(target);
  const auto destination_connection = players_->FindPlayerByName(destination);
  if (!target_connection) return ChatService::Reply(from, kTargetNotFound);
  // With one name the administrator moves herself: "/tp bob" takes from to bob, while "/tp bob
  // ada" moves bob to ada. The target check comes first, so a wrong name is reported in both
  // forms.
  if (destination.empty()) return TeleportToPlayer(from, from, *target_connection);
  if (!destination_connection) return ChatService::Reply(from, kDestinationNotFound);
  TeleportToPlayer(from, *target_connection, *destination_connection);
}

void AdminCommandModule::HandleTeleportAll(rivo::DualConnection& from, const Text& destination) {
  const auto goal = players_->FindPlayerByName(destination);
  if (!goal) return ChatService::Reply(from, kDestinationNotFound);
  // The point is read once, so every player lands on the same position even if goal moves while
  // the loop runs.
  const lm::Vec3 position = PositionOf(*goal);
  for (const auto& connection : network_->Connections()) {
    // Connections are compared by id so goal is never teleported onto herself.
    if (connection->ConnectionId() == goal->ConnectionId()) continue;
    const auto player = connection->FindComponent<SignedPlayer>();
    // Connections without a SignedPlayer and players in a lobby are skipped, so only freeroam
    // players are moved.
    if (player == nullptr || player->CurrentLobby() != nullptr) continue;
    players_->TeleportPlayer(*connection, position);
  }
  logger_->info("Administrator '{}' teleported all freeroam players to player '{}'", SignedName(from),
                SignedName(*goal));
}

void AdminCommandModule::HandleComponents(rivo::DualConnection& from, const Text& player) {
  const auto target = players_->FindPlayerByName(player);
  if (!target) return ChatService::Reply(from, kTargetNotFound);
  ChatService::Reply(from, fmt::format(" - Components of player '{}':", player));
  // Only names containing "components" are listed; the header line is sent even when none match.
  for (const std::string_view name : target->ComponentNames()) {
    if (name.find("components") != std::string_view::npos)
      ChatService::Reply(from, fmt::format("   {}", name));
  }
  logger_->info("Administrator '{}' requested /components for player '{}'", SignedName(from), player);
}

void AdminCommandModule::HandleInfo(rivo::DualConnection& from, const Text& player) {
  const auto target = players_->FindPlayerByName(player);
  if (!target) return ChatService::Reply(from, kTargetNotFound);
  const auto signed_player = target->GetComponent<SignedPlayer>();
  // Clamped at zero so a connect time ahead of the wall clock shows 00:00:00 rather than a
  // negative span.
  const std::int64_t elapsed_ticks =
      std::max<std::int64_t>(0, players_->GetClock().WallTicks() - signed_player->ConnectTime());
  // Ticks become milliseconds by integer division by ticks per millisecond: with 1,000,000 ticks a
  // second, 2,500,000 ticks / 1000 = 2500 ms, shown as 00:00:02.
  const std::chrono::milliseconds logged_in_for{elapsed_ticks / (kTicksPerSecond / 1000)};
  // A model hash of zero means no vehicle is spawned; this also feeds "Is Spawned" and the spawn
  // check in HandleUpdateTuning.
  const std::uint32_t model = signed_player->CurrentVehicle().model_hash;
  const std::string vehicle = verification_->GetFingerprintTargetName(model).value_or("<unknown>");
  const lm::Vec3 position = signed_player->LastSync().state.WorldPosition();
  // Null when the player is in no lobby, which prints "<not in lobby>" in place of a race id.
  const auto lobby = CurrentLobbyOf(*signed_player);
  ChatService::Reply(
      from,
      fmt::format(
          " - Name: {}\n   Logged In For: {:%H:%M:%S}\n   Is Spawned: {}\n   Vehicle Model: {}\n   Position: {} {} {}\n   Lobby Event ID: {}\n - Please use /alts <name> to see this player's alt accounts\n - Please use /components <name> to see this player's RIVO component list",
          signed_player->Name(), logged_in_for, model != 0, vehicle, position.x, position.y, position.z,
          lobby ? lobby->RaceId() : std::string("<not in lobby>")));
  logger_->info("Administrator '{}' requested /info for player '{}'", SignedName(from), SignedName(*target));
}

void AdminCommandModule::HandleRespawn(rivo::DualConnection& from, const Text& target, const Text& vehicle,
                                       const Text& mode) {
  const auto connection = players_->FindPlayerByName(target);
  if (!connection) return ChatService::Reply(from, kTargetNotFound);
  // "clear" restores the vehicle the player spawned herself, with its customization, and drops any
  // override so later spawns are no longer forced; the typed vehicle is ignored here but still
  // logged.
  if (mode == "clear") {
    const components::PlayerVehicle own = connection->GetComponent<SignedPlayer>()->SpawnedVehicle();
    players_->RespawnPlayerSilently(*connection, own.model_hash, own.customization);
    connection->RemoveComponent<components::SpawnOverrideComponent>();
  } else {
    // Any other mode needs the typed name to resolve to a model hash, and that respawn carries no
    // customization.
    const auto model = verification_->GetFingerprintTargetHash(vehicle);
    if (!model) {
      return ChatService::Reply(
          from, " ! The intended respawn vehicle can't be found. Please check your spelling and try again.");
    }
    players_->RespawnPlayerSilently(*connection, *model, std::nullopt);
    // Only "override" keeps the forced model for later spawns; any other mode respawns once.
    if (mode == "override")
      connection->AddComponent<components::SpawnOverrideComponent>(*model, std::nullopt);
  }
  logger_->info("Administrator '{}' respawned player '{}' with vmodel '{}' (mode={})", SignedName(from),
                SignedName(*connection), vehicle, mode);
}

void AdminCommandModule::HandleUpdateTuning(rivo::DualConnection& from, const Text& target,
                                            const Text& property, const Text& mode, const float& value) {
  const auto connection = players_->FindPlayerByName(target);
  if (!connection) return ChatService::Reply(from, kTargetNotFound);
  // A copy is edited, so the player's stored vehicle changes only through the respawn below.
  components::PlayerVehicle vehicle = connection->GetComponent<SignedPlayer>()->CurrentVehicle();
  if (vehicle.model_hash == 0) return ChatService::Reply(from, " ! The target player is not spawned.");

  // Points into the copy's tuning for the named property, or is null for an unknown name, which
  // lists every supported name instead.
  float* const stored = PerformanceTuningProperties::Find(vehicle.customization.tuning, property);
  if (stored == nullptr) {
    ChatService::Reply(from, fmt::format(" ! Property with the name '{}' could not be found.", property));
    ChatService::Reply(from, "   Supported property names: ");
    for (const std::string_view name : PerformanceTuningProperties::Names()) {
      ChatService::Reply(from, fmt::format("       {}", name));
    }
    return;
  }
  const float old_value = *stored;
  // Combines the old value with the typed one as the mode says; an unknown mode gives an empty
  // result and nothing changes.
  const auto new_value = PerformanceTuningProperties::Apply(mode, old_value, value);
  if (!new_value) return ChatService::Reply(from, fmt::format(" ! Invalid modification mode '{}'", mode));
  // A value the spawn check would refuse must not reach the other clients either.
  if (!WithinTuningBound(*new_value)) {
    // The bound is symmetric, -kTuningBound to kTuningBound; a rejected result writes nothing and
    // does not respawn.
    return ChatService::Reply(
        from, fmt::format(
                  " ! The result {} for property '{}' is not a number within -{} to {}; nothing was changed.",
                  *new_value, property, kTuningBound, kTuningBound));
  }
  *stored = *new_value;
  // Respawning with the same model and the edited customization is what carries the new tuning
  // value to the player.
  players_->RespawnPlayerSilently(*connection, vehicle.model_hash, vehicle.customization);
  logger_->info(
      "Administrator '{}' updated player '{}' performance tuning: property '{}' old={} new={} (mode='{}')",
      SignedName(from), SignedName(*connection), property, old_value, *new_value, mode);
}

}  // namespace vek::server
