#pragma once
// Tells the backend that this server is alive: one POST naming the server and its secret, every
// period, on a thread of its own while the keep-alive is enabled. The answer is never read.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include <spdlog/fwd.h>

#include "core/ApiClient.h"
#include "core/Clock.h"
#include "core/EndpointConfigs.h"
#include "core/ServiceThread.h"
#include "http/HttpLimits.h"

namespace vek::watchdog {

// Often enough that the backend sees a live server within a minute; a notice costs one request.
inline constexpr std::chrono::seconds kKeepAlivePeriod{30};
// Its deadline is in HttpLimits.h.
using server::kKeepAliveTimeouts;

class WatchdogBridge {
 public:
  // Without an endpoint (no host) nothing is ever sent, and Start starts nothing.
  explicit WatchdogBridge(const std::optional<server::WatchdogEndpointConfig>& watchdog,
                          const server::ApiTimeouts& timeouts = kKeepAliveTimeouts);
  // Stops the notices, as Stop does.
  ~WatchdogBridge();
  WatchdogBridge(const WatchdogBridge&) = delete;
  WatchdogBridge& operator=(const WatchdogBridge&) = delete;

  // One notice, now, on the calling thread; every failure is ignored. The id and the secret go
  // percent-encoded, so neither can reach another path or query key.
  void NotifyKeepAlive() const;

  // Sends a notice at once and then one every period on the clock, until Stop. Once only.
  void Start(server::Clock::Duration period, std::shared_ptr<const server::Clock> clock,
             std::shared_ptr<spdlog::logger> logger);
  // Cuts off the notice in flight and ends the thread. Safe to call more than once.
  void Stop();

 private:
  const std::optional<server::WatchdogEndpointConfig> endpoint_;
  const std::optional<server::ApiClient> client_;
  // Guards thread_, which Start makes and Stop ends.
  std::mutex mutex_;
  std::optional<server::ServiceThread> thread_;
};

}  // namespace vek::watchdog
