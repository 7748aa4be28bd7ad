#pragma once
// Reports game-server events to the telemetry backend. Fire and forget: the caller only copies the
// event and queues it; one worker thread posts the events one after another. Nothing is read
// back, logged or retried. The chat, lobby and spawn events come with their subsystems.
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "core/ApiClient.h"
#include "core/EndpointConfigs.h"
#include "core/IConnectionEndListener.h"
#include "core/IPlayerTelemetry.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class TelemetryService final : public IPlayerTelemetry, public IConnectionEndListener {
 public:
  static constexpr std::string_view component_name = "class vek::server::TelemetryService";

  // Starts the worker thread.
  explicit TelemetryService(const ApiEndpointConfig& telemetry);
  // Stops the worker, as Stop does.
  ~TelemetryService();
  TelemetryService(const TelemetryService&) = delete;
  TelemetryService& operator=(const TelemetryService&) = delete;

  // Each does nothing for a connection that has not signed in.
  void NotifyPlayerConnected(rivo::DualConnection& connection) override;
  void NotifyPlayerDisconnected(rivo::DualConnection& connection, std::string_view reason) override;
  void NotifyPlayerBanned(rivo::DualConnection& connection, std::string_view reason, std::int64_t end_time) override;

  // A connection ends: its player's disconnection is reported with the reason.
  void OnConnectionEnding(rivo::DualConnection& connection, std::string_view reason) override;

  // Stops the worker: the post in progress ends, queued and later events are dropped.
  void Stop();

 private:
  template <class Event>
  void Queue(Event event);

  ApiClient api_client_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_guard_;
  std::thread worker_;
};

}  // namespace vek::server
