#pragma once
// What must happen when a connection ends, whichever road ended it (a mishandled packet, a broken
// stream, a server decision), is told through this interface: telemetry reports it, the lobbies
// let the player go, the others hear that the player left. The network service calls each
// listener once per connection, in the order they were added, while the connection is still
// listed and before its stream is closed.
#include <string_view>

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class IConnectionEndListener {
 public:
  virtual ~IConnectionEndListener() = default;
  // reason: what the server logs and reports, e.g. "Packet mishandled" or "Timed out".
  virtual void OnConnectionEnding(rivo::DualConnection& connection, std::string_view reason) = 0;
};

}  // namespace vek::server
