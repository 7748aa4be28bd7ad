/*
 * Holds the handlers for world information, world triggers, speed-trap hits and the resource list.
 * Each handler reads the connection's signed-in player and logs through the per-address line
 * budget. It then builds one response and sends it back on the same connection, returning Handled.
 * RegisterWorldServiceHandlers binds the shared WorldArea to every handler and chooses whether
 * each runs on the connection's strand or on the worker pool.
 */
#include "world/WorldServiceHandlers.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include <spdlog/logger.h>

#include "core/AddressLogBudget.h"
#include "core/components/SignedPlayer.h"
#include "wire/rivo/Addresses.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/HandlerSystem.h"
#include "world/ResourceService.h"
#include "world/SpeedtrapManager.h"

namespace vek::server {

namespace {

// A player can repeat these requests at will: their lines have a budget per address and in all.
template <class... Args>
void LogRequest(const rivo::DualConnection& connection, const WorldArea& area,
                spdlog::level::level_enum level, fmt::format_string<Args...> format, Args&&... args) {
  // The peer's plain address text is passed as the budget's key, next to the shared logger.
  area.request_lines->Log(*area.logger, level, rivo::PlainAddressText(connection.PeerAddress()), format,
                          std::forward<Args>(args)...);
}

packets::world::WorldSettings SettingsOf(const WorldConfig& world) {
  // Brace initialization is positional, so this order must follow the member order of
  // WorldSettings.
  return {world.gameSpeed,
          world.trafficDensity,
          world.copsEnabled,
          world.trafficEnabled,
          world.disableJumpStabilizer,
          world.enableRaceCollisions,
          world.enableFreeroamCollisions};
}

}  // namespace

rivo::HandlerResult HandleWorldInfoRequest(rivo::DualConnection& connection,
                                           const Packet<packets::world::WorldInfoRequest>&,
                                           const WorldArea& area) {
  // Every handler here is registered with a signed-in option, and each reads the SignedPlayer
  // component only for its name.
  const auto player = connection.GetComponent<components::SignedPlayer>();
  LogRequest(connection, area, spdlog::level::info, "'{}'@{} requests world info", player->Name(),
             connection.ConnectionId());
  connection.Send(Packet<packets::world::WorldInfoResponse>(
      packets::world::MakeWorldInfoResponse(SettingsOf(area.world_config))));
  return rivo::HandlerResult::Handled;
}

rivo::HandlerResult HandleWorldTriggersRequest(rivo::DualConnection& connection,
                                               const Packet<packets::wtriggers::WorldTriggersRequest>&,
                                               const WorldArea& area) {
  const auto player = connection.GetComponent<components::SignedPlayer>();
  SpeedtrapManager& speedtraps = *area.speedtraps;
  LogRequest(connection, area, spdlog::level::info, "'{}'@{} requests world triggers", player->Name(),
             connection.ConnectionId());
  packets::wtriggers::WorldTriggersResponse response;
  // The response has one entry per trigger, in the order the manager lists them.
  response.triggers.reserve(speedtraps.Triggers().size());
  for (const SpeedtrapTrigger& trigger : speedtraps.Triggers()) {
    response.triggers.push_back(
        packets::wtriggers::MakeWorldTriggerEntry(trigger.flag, {trigger.x, trigger.y, trigger.z}));
  }
  connection.Send(Packet<packets::wtriggers::WorldTriggersResponse>(std::move(response)));
  return rivo::HandlerResult::Handled;
}

rivo::HandlerResult HandleSpeedtrapHit(rivo::DualConnection& connection,
                                       const Packet<packets::speedtraps::STNotifySpeedtrapHit>& packet,
                                       const WorldArea& area) {
  SpeedtrapManager& speedtraps = *area.speedtraps;
  const auto player = connection.GetComponent<components::SignedPlayer>();
  const SpeedtrapTrigger* trigger = speedtraps.GetTrigger(packet.body.index);
  // An index the manager does not know gets no reply and no log line.
  if (trigger == nullptr) return rivo::HandlerResult::Handled;

  const std::uint32_t trap_id = SpeedtrapId(*trigger);
  // A speed that is not a number has no place among the records: it would break their order.
  if (!std::isfinite(packet.body.speed)) {
    LogRequest(connection, area, spdlog::level::warn,
               "Player '{}' hit speedtrap '{:#08x}' at a speed that is not a finite number; ignored",
               player->Name(), trap_id);
    return rivo::HandlerResult::Handled;
  }
  // Only the magnitude counts. For example, a reported speed of -42.5 is logged and stored as 42.5
  // m/s.
  const float speed = std::fabs(packet.body.speed);
  LogRequest(connection, area, spdlog::level::info, "Player '{}' hit speedtrap '{:#08x}' at speed {} m/s",
             player->Name(), trap_id, speed);
  // The record is submitted before the leaderboard is read, so the reply can already include this
  // hit.
  speedtraps.SubmitRecord(trap_id, player->Name(), speed);

  packets::speedtraps::STLeaderboardData leaderboard;
  // Returns at most kLeaderboardPlaces records for this trap, in the order the manager returns
  // them.
  for (const SpeedtrapRecord& record : speedtraps.GetTrapRecords(trap_id, kLeaderboardPlaces)) {
    leaderboard.players.push_back({record.holder, record.speed_mps});
  }
  // Only the player who hit the trap receives the leaderboard.
  connection.Send(Packet<packets::speedtraps::STLeaderboardData>(std::move(leaderboard)));
  return rivo::HandlerResult::Handled;
}

rivo::HandlerResult HandleResourcesRequest(rivo::DualConnection& connection,
                                           const Packet<packets::resources::ResourcesRequest>&,
                                           const WorldArea& area) {
  const auto player = connection.GetComponent<components::SignedPlayer>();
  LogRequest(connection, area, spdlog::level::info, "'{}'@{} requests server resources", player->Name(),
             connection.ConnectionId());
  connection.Send(Packet<packets::resources::ResourcesResponse>({area.resources->ListResources()}));
  return rivo::HandlerResult::Handled;
}

void RegisterWorldServiceHandlers(rivo::HandlerSystem& handlers, const WorldArea& area) {
  // World info and triggers run on the connection's strand, while speed-trap hits and resource
  // requests go to the worker pool.
  handlers.Register<packets::world::WorldInfoRequest, &HandleWorldInfoRequest>(rivo::kSignedInOnStrand, area);
  handlers.Register<packets::wtriggers::WorldTriggersRequest, &HandleWorldTriggersRequest>(
      rivo::kSignedInOnStrand, area);
  // The records live in SQLite.
  handlers.Register<packets::speedtraps::STNotifySpeedtrapHit, &HandleSpeedtrapHit>(
      rivo::kSignedInOnWorkerPool, area);
  // A reload holds the list for as long as it reads the files; a request then waits for it.
  handlers.Register<packets::resources::ResourcesRequest, &HandleResourcesRequest>(
      rivo::kSignedInOnWorkerPool, area);
}

}  // namespace vek::server
