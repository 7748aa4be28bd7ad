#include "http/TelemetryService.h"

#include <utility>

#include "core/components/RCONComponent.h"
#include "core/components/SignedPlayer.h"
#include "http/TelemetryEvents.h"
#include "wire/Vyjson.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

// Whole milliseconds between the connect time and now, in seconds.
float SecondsSince(std::int64_t connect_ticks, std::int64_t now_ticks) {
  const std::int64_t elapsed = static_cast<std::int64_t>(static_cast<std::uint64_t>(now_ticks) -
                                                         static_cast<std::uint64_t>(connect_ticks));
  const std::int64_t milliseconds = elapsed / 10'000;
  return static_cast<float>(milliseconds) / 1000.0f;
}

}  // namespace

TelemetryService::TelemetryService(const ApiEndpointConfig& telemetry, std::shared_ptr<spdlog::logger> logger,
                                   std::shared_ptr<const Clock> clock, const ApiTimeouts& timeouts)
    : clock_(std::move(clock)),
      api_client_(telemetry, timeouts),
      worker_("vek::TelemetryService", clock_, std::move(logger)) {}

TelemetryService::~TelemetryService() {
  Stop();
}

void TelemetryService::Stop() {
  // No task starts a post once the flag is set; the one in flight is cut off by the client's stop.
  // A post that was just starting is held no longer than the client's own short time-outs.
  stopping_ = true;
  api_client_.Stop();
  worker_.Stop();
}

template <class Event>
void TelemetryService::Queue(Event event) {
  if (stopping_) return;
  if (queued_.fetch_add(1) >= kMaxQueuedTelemetryEvents) {
    --queued_;
    return;
  }
  worker_.Post([this, event = std::move(event)] {
    --queued_;
    if (stopping_) return;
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
                                           SecondsSince(player->ConnectTime(), clock_->WallTicks())});
}

void TelemetryService::NotifyChatMessageSent(rivo::DualConnection& connection, std::string_view text) {
  const auto player = connection.FindComponent<components::SignedPlayer>();
  if (player == nullptr) return;
  Queue(telemetry::ChatMessageSentEvent{player->Name(), static_cast<std::uint32_t>(text.size())});
}

void TelemetryService::NotifyPlayerSpawned(rivo::DualConnection& connection) {
  const auto player = connection.FindComponent<components::SignedPlayer>();
  if (player == nullptr) return;
  Queue(telemetry::PlayerSpawnedEvent{player->Name(), player->CurrentVehicle().model_hash});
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
