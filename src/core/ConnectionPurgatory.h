#pragma once
// The watchdog that drops silent connections. Every connection carries the time of its last
// packet (PacketTimeoutComponent); once per period a thread disconnects, with "Timed out", each
// connection whose last packet is older than the period. A connection carrying a
// DisableTimeoutsComponent is exempt while the marker is there.
#include <cstdint>
#include <memory>

#include <spdlog/fwd.h>

#include "core/Clock.h"
#include "core/ServiceThread.h"
#include "core/config/PurgatoryConfig.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class NetworkService;
class PlayerService;

class ConnectionPurgatory {
 public:
  // Starts the watchdog thread; its first pass runs at once. Times come from clock, which must be
  // the one the server's transport passes to Touch.
  ConnectionPurgatory(const PurgatoryConfig& purgatory, std::shared_ptr<spdlog::logger> logger,
                      std::shared_ptr<NetworkService> network, std::shared_ptr<PlayerService> players,
                      std::shared_ptr<const Clock> clock);
  ~ConnectionPurgatory();
  ConnectionPurgatory(const ConnectionPurgatory&) = delete;
  ConnectionPurgatory& operator=(const ConnectionPurgatory&) = delete;

  // Marks the connection as alive at the clock's now.
  static void Touch(rivo::DualConnection& connection, const Clock& clock);

  // Stops and joins the watchdog thread; no pass starts afterwards. Safe to call more than once.
  void Stop();

 private:
  // One pass over the listed connections; an error with one connection is logged and the pass
  // goes on with the next.
  void RunPass(const Clock& clock);

  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<NetworkService> network_;
  std::shared_ptr<PlayerService> players_;
  const std::int64_t timeout_seconds_;
  // Last member: the thread stops before the members its passes use go.
  ServiceThread thread_;
};

}  // namespace vek::server
