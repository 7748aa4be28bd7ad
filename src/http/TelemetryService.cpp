/*
 * Turns player events into telemetry records and posts them one at a time on a worker thread. Each
 * Notify method gives up on a connection without a SignedPlayer, then builds a record and hands it
 * to Queue. Queue wraps the post in a closure on a bounded deque and posts one Drain to the worker
 * when none is running. Drain runs the closures until the deque is empty or Stop sets stopping_.
 */
#include "http/TelemetryService.h"

#include <utility>

#include <spdlog/spdlog.h>

#include "core/BackendClient.h"
#include "core/components/RCONComponent.h"
#include "core/components/SignedPlayer.h"
#include "http/TelemetryEvents.h"
#include "wire/Vyjson.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

// Whole milliseconds between the connect time and now, in seconds.
float SecondsSince(std::int64_t connect_ticks, std::int64_t now_ticks) {
  // Subtracting as unsigned wraps instead of overflowing; at ten thousand ticks to a millisecond,
  // 1,234,567,890 ticks become 123,456 ms, which is 123.456 seconds.
  const std::int64_t elapsed = static_cast<std::int64_t>(static_cast<std::uint64_t>(now_ticks) -
                                                         static_cast<std::uint64_t>(connect_ticks));
  const std::int64_t milliseconds = elapsed / 10'000;
  return static_cast<float>(milliseconds) / 1000.0f;
}

}  // namespace

// Members start in declaration order, so logger_ copies the logger before worker_ takes it by
// move; worker_ gets it as passed, possibly null.
TelemetryService::TelemetryService(const std::optional<ApiEndpointConfig>& telemetry,
                                   std::shared_ptr<spdlog::logger> logger, std::shared_ptr<const Clock> clock,
                                   const ApiTimeouts& timeouts)
    : clock_(std::move(clock)),
      logger_(logger ? logger : spdlog::default_logger()),
      api_client_(BackendClient(telemetry, timeouts)),
      worker_("vek::TelemetryService", clock_, std::move(logger)) {}

TelemetryService::~TelemetryService() {
  Stop();
}

void TelemetryService::Stop() {
  // No task starts a post once the flag is set; the one in flight is cut off by the client's stop,
  // and one that was just starting is refused by it.
  stopping_ = true;
  // Without a client, Queue returns at once, so there is no post to cut off.
  if (api_client_) api_client_->Stop();
  worker_.Stop();
}

template <class Event>
void TelemetryService::Queue(Event event) {
  // Checked without the lock, so an event may still be queued while Stop runs; Drain checks
  // stopping_ again before it posts.
  if (stopping_ || !api_client_) return;
  std::lock_guard lock(mutex_);
  // With 1024 events waiting, the 1025th pushes out the oldest and adds it to dropped_.
  if (pending_.size() >= kMaxQueuedTelemetryEvents) {
    pending_.pop_front();
    ++dropped_;
  }
  pending_.push_back([this, event = std::move(event)] {
    try {
      // A failed or refused post, including one cut off by Stop, ends here, so Drain goes on to
      // the next event.
      api_client_->PostJson(std::string(Event::path), vyjson::to_json(event));
    } catch (...) {
      // A lost event affects nobody.
    }
  });
  // std::exchange returns the old flag, so only a Queue that finds no drain running posts one;
  // every other call leaves its event to that drain.
  if (!std::exchange(draining_, true)) worker_.Post([this] { Drain(); });
}

void TelemetryService::Drain() {
  for (;;) {
    std::function<void()> post;
    std::size_t dropped = 0;
    {
      std::lock_guard lock(mutex_);
      // Clearing draining_ under the lock that Queue reads it under lets the next Queue post a
      // fresh drain.
      if (pending_.empty() || stopping_) {
        draining_ = false;
        return;
      }
      post = std::move(pending_.front());
      pending_.pop_front();
      // The count is taken together with the event, so each drop is logged once, before the next
      // post.
      dropped = std::exchange(dropped_, 0);
    }
    if (dropped > 0) {
      logger_->warn(
          "vek::TelemetryService => Dropped the {} oldest telemetry events: the telemetry host does not take them as fast as they come",
          dropped);
    }
    // Runs outside the lock, so Queue is not held up by a slow backend.
    post();
  }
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

void TelemetryService::NotifyPlayerJoinedLobby(rivo::DualConnection& connection, std::string_view race_id) {
  const auto player = connection.FindComponent<components::SignedPlayer>();
  if (player == nullptr) return;
  Queue(telemetry::PlayerJoinedLobbyEvent{player->Name(), std::string(race_id)});
}

void TelemetryService::NotifyPlayerSpawned(rivo::DualConnection& connection) {
  const auto player = connection.FindComponent<components::SignedPlayer>();
  if (player == nullptr) return;
  Queue(telemetry::PlayerSpawnedEvent{player->Name(), player->CurrentVehicle().model_hash});
}

void TelemetryService::OnConnectionEnding(rivo::DualConnection& connection, std::string_view reason) {
  const auto player = connection.FindComponent<components::SignedPlayer>();
  if (player == nullptr) return;
  // A player whose arrival was never reported (gone during the sign-in) has no departure either.
  // Read under the lock the arrival's report is queued under, so the two keep their order.
  player->WithJoinBroadcast([&](bool join_broadcast_sent) {
    if (join_broadcast_sent) NotifyPlayerDisconnected(connection, reason);
  });
}

void TelemetryService::NotifyPlayerBanned(rivo::DualConnection& connection, std::string_view reason,
                                          std::int64_t end_time) {
  const auto player = connection.FindComponent<components::SignedPlayer>();
  if (player == nullptr) return;
  Queue(telemetry::PlayerBannedEvent{player->Name(), std::string(reason), end_time});
}

}  // namespace vek::server
