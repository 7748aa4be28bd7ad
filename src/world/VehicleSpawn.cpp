// Spawn and despawn of a player's vehicle.
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "career/OnlineCareerService.h"
#include "core/IPlayerTelemetry.h"
#include "core/PlayerService.h"
#include "core/RelayBudget.h"
#include "core/components/RoleInfoComponent.h"
#include "core/components/SignedPlayer.h"
#include "core/components/SpawnOverrideComponent.h"
#include "wire/rivo/DualConnection.h"
#include "world/VehicleHandlers.h"
#include "world/VehicleSpawnCareer.h"
#include "world/VerificationService.h"

namespace vek::server {

namespace {

using packets::carsync::PlayerDespawned;
using packets::carsync::PlayerSpawned;

// One line per tuning value out of bounds, in block order.
std::vector<std::string> TuningWarnings(const PerformanceTuning& tuning) {
  std::vector<std::string> warnings;
  // Visits each PerformanceTuning field through its member pointer, in the order fields() lists
  // them.
  quorvex::for_each_field<PerformanceTuning>([&](const auto& field) {
    const float value = tuning.*(field.member);
    // Each failing field adds one line naming the field, its value and the bound.
    if (!WithinTuningBound(value)) {
      warnings.push_back(
          fmt::format("Property '{}' out of bounds: abs({}) > {}", field.name, value, kTuningBound));
    }
  });
  return warnings;
}

void LogWarnings(spdlog::logger& logger, const std::string& heading, std::string_view tag,
                 const std::string& name, const std::string& vehicle,
                 const std::vector<std::string>& warnings) {
  // The heading is logged once, then each warning is logged on its own line tagged with tag,
  // player name and vehicle.
  logger.warn("{}", heading);
  for (const std::string& warning : warnings) {
    logger.warn("[{}/{}/{}] {}", tag, name, vehicle, warning);
  }
}

// A vehicle change beyond the player's relay budget is dropped whole, before any check or record:
// the server keeps the vehicle the others saw last, so the vehicle whose states it relays, and which
// the administrator's commands restore, is the one everybody was told of.
bool AdmitVehicleChange(rivo::DualConnection& connection, const WorldArea& area) {
  // Both spawn and despawn draw on the same budget place and byte charge.
  return area.relay->Admit(connection, kVehicleChangePlace, kVehicleChangeBytes);
}

}  // namespace

rivo::HandlerResult HandlePlayerSpawned(rivo::DualConnection& connection, const Packet<PlayerSpawned>& packet,
                                        const WorldArea& area) {
  // A dropped change still counts as handled, so the player is not disconnected for it.
  if (!AdmitVehicleChange(connection, area)) return rivo::HandlerResult::Handled;
  spdlog::logger& logger = *area.logger;
  VerificationService& verification = *area.verification;
  PlayerService& players = *area.players;
  const auto player = connection.GetComponent<components::SignedPlayer>();
  const auto role = connection.GetComponent<components::RoleInfoComponent>();
  const PlayerSpawned& spawn = packet.body;
  const std::string vehicle = verification.DescribeModel(spawn.car_model);
  const std::string name = player->Name();

  std::vector<std::string> warnings;
  // Verification runs on career servers too; the warnings it collects still disconnect the player
  // below.
  const std::optional<std::string> failure =
      verification.VerifyVehicle(role->role.role, spawn.car_model, spawn.attrib_fingerprint, warnings);

  if (area.career->IsEnabled()) {
    // On a career server the vehicle must be a car the player owns; that check belongs to the
    // career service and replaces the verdict on the model.
    if (!spawn.career_slot_id) {
      return players.DisconnectPlayer(connection, "Career slot ID not provided (required on career servers)",
                                      "Invalid vehicle");
    }
    // Execution goes on with the attribute, tuning and base-part checks; on this path the model
    // verdict in failure is not used.
    StartSpawnCareerCheck(connection, area, player->Name(), vehicle, *spawn.career_slot_id);
  } else if (failure) {
    return players.DisconnectPlayer(connection, fmt::format("Invalid vehicle '{}': {}", vehicle, *failure),
                                    *failure);
  }

  // Any attribute difference disconnects the player, even when the model itself passed.
  if (!warnings.empty()) {
    LogWarnings(logger,
                fmt::format("Player '{}' has {} vehicle verification warnings for vehicle model '{}':", name,
                            warnings.size(), vehicle),
                "VehicleVerificationError", name, vehicle, warnings);
    return players.DisconnectPlayer(
        connection,
        fmt::format("Invalid vehicle '{}': {} attribute changes detected", vehicle, warnings.size()),
        "Invalid vehicle: please delete VLT mods");
  }

  const std::vector<std::string> tuning = TuningWarnings(spawn.car_tuning.tuning);
  if (!tuning.empty()) {
    LogWarnings(
        logger,
        fmt::format("Player '{}' has {} performance tuning verification warnings for vehicle model '{}':",
                    name, tuning.size(), vehicle),
        "PerformanceTuningVerificationError", name, vehicle, tuning);
    return players.DisconnectPlayer(
        connection,
        fmt::format("Invalid vehicle '{}': {} abnormal performance tuning values detected", vehicle,
                    tuning.size()),
        "Invalid vehicle: please keep your performance tuning values sane");
  }

  // The first visual part is the base part; the invalid value refuses the vehicle.
  if (spawn.car_tuning.visual_parts[0] == kInvalidBasePart) {
    return players.DisconnectPlayer(
        connection, fmt::format("Invalid vehicle '{}': BASE part == 0xFFFF", vehicle), "Invalid vehicle");
  }

  // Current and spawned vehicle start equal; an override below can then change the current one.
  const components::PlayerVehicle spawned{spawn.car_model, spawn.car_tuning};
  player->SetCurrentVehicle(spawned);
  player->SetSpawnedVehicle(spawned);
  if (const auto forced = connection.FindComponent<components::SpawnOverrideComponent>()) {
    // The override replaces the current vehicle with its model and customization.
    players.RespawnPlayerSilently(connection, forced->model_hash, forced->customization);
  }
  // Logs only whether a preset was used, not its value.
  logger.info("Player '{}' spawned with vmodel {} (preset={})", name, vehicle, spawn.car_tuning.preset != 0);

  // What the others see is the current vehicle: an override's when one replaced the spawned one.
  const components::PlayerVehicle current = player->CurrentVehicle();
  // A fresh packet, not the client's own, is relayed: it carries the current vehicle with both
  // optional fields empty and this connection's id.
  area.relay->RelayToAll(connection.ConnectionId(),
                         RelayBudget::Serialize(Packet<PlayerSpawned>(
                             {current.model_hash, current.customization, std::nullopt, std::nullopt},
                             connection.ConnectionId())));
  // Telemetry is told only after every check has passed.
  area.telemetry->NotifyPlayerSpawned(connection);
  return rivo::HandlerResult::Handled;
}

rivo::HandlerResult HandlePlayerDespawned(rivo::DualConnection& connection,
                                          const Packet<PlayerDespawned>& packet, const WorldArea& area) {
  if (!AdmitVehicleChange(connection, area)) return rivo::HandlerResult::Handled;
  const auto player = connection.GetComponent<components::SignedPlayer>();

  // Cleared whether or not a vehicle was spawned.
  player->ClearVehicleModels();
  area.logger->info("Player '{}' despawned", player->Name());

  // A copy, so that the relayed header carries this connection's id and not the one the client
  // sent.
  Packet<PlayerDespawned> copy = packet;
  copy.header.connection_id = connection.ConnectionId();
  area.relay->RelayToAll(connection.ConnectionId(), RelayBudget::Serialize(copy));
  // On career servers the profile refresh starts after the relay has gone out.
  if (area.career->IsEnabled()) StartDespawnProfileRefresh(connection, area, player->Name());
  return rivo::HandlerResult::Handled;
}

}  // namespace vek::server
