#pragma once
// The player events the core reports to telemetry; the telemetry client implements it. Each does
// nothing for a connection that has not signed in, and never waits on the network.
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
};

}  // namespace vek::server
