#include "http/TelemetryService.h"

#include <chrono>
#include <utility>

#include <boost/asio/post.hpp>

#include "core/TickClock.h"
#include "core/components/RCONComponent.h"
#include "core/components/SignedPlayer.h"
#include "http/TelemetryEvents.h"
#include "wire/Vyjson.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

// A slow backend holds only the telemetry worker, never a game thread.
constexpr ApiTimeouts kTelemetryTimeouts{.read = std::chrono::seconds(120)};

// Whole milliseconds since the connect time, in seconds.
float SecondsSince(std::int64_t connect_ticks) {
  const std::int64_t elapsed = static_cast<std::int64_t>(static_cast<std::uint64_t>(WallClockTicks()) -
                                                         static_cast<std::uint64_t>(connect_ticks));
  const std::int64_t milliseconds = elapsed / 10'000;
  return static_cast<float>(milliseconds) / 1000.0f;
}

}  // namespace

TelemetryService::TelemetryService(const ApiEndpointConfig& telemetry)
    : api_client_(telemetry, kTelemetryTimeouts),
      work_guard_(boost::asio::make_work_guard(io_)),
      worker_([this] { io_.run(); }) {}

TelemetryService::~TelemetryService() {
  Stop();
}

void TelemetryService::Stop() {
  io_.stop();
  if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

template <class Event>
void TelemetryService::Queue(Event event) {
  boost::asio::post(io_, [this, event = std::move(event)] {
    try {
      api_client_.PostJson(std::string(Event::path), vyjson::to_json(event));
    } catch (...) {
      // A lost event affects nobody.
    }
  });
}

void TelemetryService::NotifyPlayerConnected(rivo::DualConnection& connection) {
  const auto player = connection.FindComponent<components::SignedPlayer>();
  if (player == nullptr) return;
  Queue(
      telemetry::PlayerConnectedEvent{player->Name(), connection.HasComponent<components::RCONComponent>()});
}

void TelemetryService::NotifyPlayerDisconnected(rivo::DualConnection& connection, std::string_view reason) {
  const auto player = connection.FindComponent<components::SignedPlayer>();
  if (player == nullptr) return;
  Queue(telemetry::PlayerDisconnectedEvent{player->Name(), std::string(reason),
                                           SecondsSince(player->ConnectTime())});
}

void TelemetryService::OnConnectionEnding(rivo::DualConnection& connection, std::string_view reason) {
  NotifyPlayerDisconnected(connection, reason);
}

void TelemetryService::NotifyPlayerBanned(rivo::DualConnection& connection, std::string_view reason,
                                          std::int64_t end_time) {
  const auto player = connection.FindComponent<components::SignedPlayer>();
  if (player == nullptr) return;
  Queue(telemetry::PlayerBannedEvent{player->Name(), std::string(reason), end_time});
}

}  // namespace vek::server
