#pragma once
// Reports game-server events to the telemetry backend. Fire and forget: the caller only copies the
// event and queues it; one worker thread posts the events one after another. Nothing is read
// back or retried; when the queue is full the oldest event makes room, and the dropped events are
// counted in one log line.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/fwd.h>

#include "core/ApiClient.h"
#include "core/Clock.h"
#include "core/EndpointConfigs.h"
#include "core/IConnectionEndListener.h"
#include "core/IPlayerTelemetry.h"
#include "core/ServiceThread.h"
#include "http/HttpLimits.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class TelemetryService final : public IPlayerTelemetry, public IConnectionEndListener {
 public:
  // Starts the worker thread. The clock is the server's: it stamped the players' connect times.
  // Without an endpoint (no host) nothing is ever posted.
  explicit TelemetryService(const std::optional<ApiEndpointConfig>& telemetry,
                            std::shared_ptr<spdlog::logger> logger, std::shared_ptr<const Clock> clock,
                            const ApiTimeouts& timeouts = kTelemetryTimeouts);
  // Stops the worker, as Stop does.
  ~TelemetryService();
  TelemetryService(const TelemetryService&) = delete;
  TelemetryService& operator=(const TelemetryService&) = delete;

  // Each does nothing for a connection that has not signed in.
  void NotifyPlayerConnected(rivo::DualConnection& connection) override;
  void NotifyPlayerDisconnected(rivo::DualConnection& connection, std::string_view reason) override;
  void NotifyPlayerBanned(rivo::DualConnection& connection, std::string_view reason,
                          std::int64_t end_time) override;

  void NotifyChatMessageSent(rivo::DualConnection& connection, std::string_view text) override;
  // Telemetry cannot reach the lobby itself: the lobbies report to it.
  void NotifyPlayerJoinedLobby(rivo::DualConnection& connection, std::string_view race_id) override;
  void NotifyPlayerSpawned(rivo::DualConnection& connection) override;

  // A connection ends: its player's disconnection is reported with the reason.
  void OnConnectionEnding(rivo::DualConnection& connection, std::string_view reason) override;

  // Stops the worker without waiting for the backend: the post in progress is cut off, queued and
  // later events are dropped. Safe to call more than once.
  void Stop();

 private:
  template <class Event>
  void Queue(Event event);
  // On the worker: posts the queued events until none is left.
  void Drain();

  const std::shared_ptr<const Clock> clock_;
  const std::shared_ptr<spdlog::logger> logger_;
  std::optional<ApiClient> api_client_;
  std::atomic<bool> stopping_{false};
  // Guards pending_, dropped_ and draining_.
  std::mutex mutex_;
  std::deque<std::function<void()>> pending_;
  // Events dropped since the last line that counted them.
  std::size_t dropped_ = 0;
  // A drain is posted to the worker and has not yet found the queue empty.
  bool draining_ = false;
  // Last member: the worker stops before what its tasks use goes.
  ServiceThread worker_;
};

}  // namespace vek::server
