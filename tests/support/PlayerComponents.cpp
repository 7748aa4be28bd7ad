/*
 * Gives test connections the sign-in and rights components through AddComponent, and builds chat
 * mutes that carry a reason.
 */
#include "support/PlayerComponents.h"

#include "core/components/ChatMuteStateComponent.h"
#include "core/components/RCONComponent.h"
#include "core/components/SignedPlayer.h"
#include "wire/rivo/DualConnection.h"

namespace vek::test {

void GivePlayerComponents(rivo::DualConnection& connection, const std::string& name,
                          const PlayerComponents& options) {
  if (options.rcon) connection.AddComponent<server::components::RCONComponent>();
  if (options.mutes) connection.AddComponent<server::components::ChatMuteStateComponent>(*options.mutes);
  // Added after the rights; the player id is the connection's own id and the connect time is 0.
  connection.AddComponent<server::components::SignedPlayer>(connection.ConnectionId(), name, 0);
}

// The same rights as above, without adding a SignedPlayer.
void GivePlayerRights(rivo::DualConnection& connection, const PlayerComponents& options) {
  if (options.rcon) connection.AddComponent<server::components::RCONComponent>();
  if (options.mutes) connection.AddComponent<server::components::ChatMuteStateComponent>(*options.mutes);
}

server::BanRecord MuteWithReason(const std::string& reason) {
  // Only the reason is set; every other field keeps its default.
  server::BanRecord mute;
  mute.reason = reason;
  return mute;
}

}  // namespace vek::test
