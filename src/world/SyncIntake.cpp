/*
 * Handles one incoming vehicle sync packet. The verification service checks the state; a state
 * that breaks a rule disconnects the player with a text naming the reason, vehicle, position and
 * speed. Any other state is handed to the player along with its timestamp.
 */
#include "world/SyncIntake.h"

#include <string>

#include <fmt/format.h>

#include "core/PlayerService.h"
#include "core/components/SignedPlayer.h"
#include "wire/rivo/DualConnection.h"
#include "world/VerificationService.h"

namespace vek::server {

namespace {

// Metres per second times 3.6 gives kilometres per hour, so 10 m/s is reported as 36 kph.
constexpr double kKphPerMetrePerSecond = 3.6;

rivo::HandlerResult ReportInvalidSync(rivo::DualConnection& connection,
                                      const components::SignedPlayer& player, const WorldArea& area,
                                      const SyncState& state, const std::string& reason) {
  // The vehicle named is the player's current one, as the verification service describes it, not
  // one taken from the packet.
  const std::string vehicle = area.verification->DescribeModel(player.CurrentVehicle().model_hash);
  const auto kph = static_cast<float>(state.Speed() * kKphPerMetrePerSecond);
  const std::string text = fmt::format(
      "Anti-Cheat failure: Invalid sync packet: '{}' (vehicle='{}', position={{{}, {}, {}}}, speed={} kph)",
      reason, vehicle, state.position[0], state.position[1], state.position[2], kph);
  return area.players->DisconnectPlayer(connection, text, "Anti-Cheat Failure");
}

}  // namespace

rivo::HandlerResult HandleIncomingSync(rivo::DualConnection& connection,
                                       const Packet<packets::sync::IncomingSync>& packet,
                                       const WorldArea& area) {
  const auto player = connection.FindComponent<components::SignedPlayer>();
  // A connection with no signed player, or one already closing, is not handled; its state is
  // neither checked nor stored.
  if (!player || connection.IsClosing()) return rivo::HandlerResult::Mishandled;
  // Checked before the timestamp: a stale state that breaks the rules still counts.
  if (const auto reason = area.verification->CheckSyncPacket(packet.body.state)) {
    return ReportInvalidSync(connection, *player, area, packet.body.state, *reason);
  }
  player->StoreSyncIfNewer(packet.body.timestamp, packet.body.state);
  return rivo::HandlerResult::Handled;
}

}  // namespace vek::server
