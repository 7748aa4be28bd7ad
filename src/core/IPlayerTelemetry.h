#pragma once
// The player events the core and the subsystems report to telemetry; the telemetry client
// implements it, and each connection carries it as a component. Each does nothing for a connection
// that has not signed in, and never waits on the network.
#include <cstdint>
#include <string_view>

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class IPlayerTelemetry {
 public:
  virtual ~IPlayerTelemetry() = default;
  virtual void NotifyPlayerConnected(rivo::DualConnection& connection) = 0;
  virtual void NotifyPlayerDisconnected(rivo::DualConnection& connection, std::string_view reason) = 0;
  // end_time: Unix seconds.
  virtual void NotifyPlayerBanned(rivo::DualConnection& connection, std::string_view reason,
                                  std::int64_t end_time) = 0;
  // A public chat line: its author and its length, never the text.
  virtual void NotifyChatMessageSent(rivo::DualConnection& connection, std::string_view text) = 0;
  // The player has just entered a lobby; its race id is the event's id.
  virtual void NotifyPlayerJoinedLobby(rivo::DualConnection& connection, std::string_view race_id) = 0;
  // The player's current vehicle has just been spawned.
  virtual void NotifyPlayerSpawned(rivo::DualConnection& connection) = 0;
};

}  // namespace vek::server
