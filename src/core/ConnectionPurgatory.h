#pragma once
// The watchdog that drops silent connections. Every connection carries the time of its last
// packet (PacketTimeoutComponent); once per period a thread disconnects, with "Timed out", each
// connection whose last packet is older than the period. A connection carrying a
// DisableTimeoutsComponent is exempt while the marker is there.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include <spdlog/logger.h>

#include "core/config/PurgatoryConfig.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class NetworkService;
class PlayerService;

class ConnectionPurgatory {
 public:
  // Starts the watchdog thread.
  ConnectionPurgatory(const PurgatoryConfig& purgatory, std::shared_ptr<spdlog::logger> logger,
                      std::shared_ptr<NetworkService> network, std::shared_ptr<PlayerService> players);
  ~ConnectionPurgatory();
  ConnectionPurgatory(const ConnectionPurgatory&) = delete;
  ConnectionPurgatory& operator=(const ConnectionPurgatory&) = delete;

  // Marks the connection as alive now.
  static void Touch(rivo::DualConnection& connection);

  // Stops and joins the watchdog thread; no pass starts afterwards. Safe to call more than once.
  void Stop();

 private:
  void Run();
  // One pass over the listed connections; an error with one connection is logged and the pass
  // goes on with the next.
  void RunPass();

  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<NetworkService> network_;
  std::shared_ptr<PlayerService> players_;
  const std::int64_t timeout_seconds_;
  std::atomic<bool> stop_{false};
  // Wakes the thread's wait when it is told to stop.
  std::mutex wait_mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

}  // namespace vek::server
