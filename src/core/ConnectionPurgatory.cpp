/*
 * Drops connections that have sent nothing for the configured time-out. Touch stamps a
 * connection's PacketTimeoutComponent with the clock's wall ticks, and the ServiceThread runs
 * RunPass once per time-out period over a snapshot of NetworkService's connections. Any connection
 * whose stamp lags now by more than the limit is disconnected through PlayerService. A connection
 * first seen by a pass is stamped at that pass's now, so it gets a full period.
 */
#include "core/ConnectionPurgatory.h"

#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include <spdlog/logger.h>

#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/components/DisableTimeoutsComponent.h"
#include "core/components/PacketTimeoutComponent.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

using components::DisableTimeoutsComponent;
using components::PacketTimeoutComponent;

namespace {

// The time of the connection's last packet, created at now when the connection has none yet.
std::shared_ptr<PacketTimeoutComponent> TimeoutOf(rivo::DualConnection& connection, std::int64_t now) {
  if (auto found = connection.FindComponent<PacketTimeoutComponent>()) return found;
  // Two first touches at once must not each store their own component and lose one update.
  static std::mutex creation;
  std::lock_guard lock(creation);
  // Checked again under the lock, since another thread may have added the component between the
  // first look and taking the lock.
  if (auto found = connection.FindComponent<PacketTimeoutComponent>()) return found;
  connection.AddComponent<PacketTimeoutComponent>(now);
  return connection.GetComponent<PacketTimeoutComponent>();
}

}  // namespace

ConnectionPurgatory::ConnectionPurgatory(const PurgatoryConfig& purgatory,
                                         std::shared_ptr<spdlog::logger> logger,
                                         std::shared_ptr<NetworkService> network,
                                         std::shared_ptr<PlayerService> players,
                                         std::shared_ptr<const Clock> clock)
    : logger_(std::move(logger)),
      network_(std::move(network)),
      players_(std::move(players)),
      timeout_seconds_(purgatory.timeoutSeconds),
      thread_("vek::ConnectionPurgatory", std::move(clock), logger_) {
  // A time-out of zero or less waits not at all between passes.
  const auto period = timeout_seconds_ > 0 ? std::chrono::seconds(timeout_seconds_) : std::chrono::seconds(0);
  thread_.Every(
      period, [this](const Clock& clock) { RunPass(clock); }, "Time-out pass");
}

ConnectionPurgatory::~ConnectionPurgatory() {
  Stop();
}

void ConnectionPurgatory::Stop() {
  thread_.Stop();
}

void ConnectionPurgatory::Touch(rivo::DualConnection& connection, const Clock& clock) {
  const std::int64_t now = clock.WallTicks();
  TimeoutOf(connection, now)->last_packet_time = now;
}

void ConnectionPurgatory::RunPass(const Clock& clock) {
  const std::vector<std::shared_ptr<rivo::DualConnection>> snapshot = network_->Connections();
  const std::int64_t now = clock.WallTicks();
  // The time-out is in seconds and the stamps are in ticks, so the limit is the time-out times
  // kTicksPerSecond.
  const std::int64_t limit = timeout_seconds_ * kTicksPerSecond;
  for (const auto& connection : snapshot) {
    // One connection's failure must not spare the others.
    try {
      const auto timeout = TimeoutOf(*connection, now);
      const std::int64_t last = timeout->last_packet_time;
      // The stamp is renewed rather than skipped, so removing the marker starts a fresh period
      // instead of dropping the connection at the next pass.
      if (connection->HasComponent<DisableTimeoutsComponent>()) {
        timeout->last_packet_time = now;
        continue;
      }
      // Strictly greater, with passes one period apart. With a 30 s time-out, a last packet at 1 s
      // survives the pass at 30 s (29 behind) and is dropped at 60 s (59 behind).
      if (now - last > limit) players_->DisconnectPlayer(*connection, "Timed out", "");
    } catch (const std::exception& e) {
      logger_->error("vek::ConnectionPurgatory => Time-out check of connection {} failed: {}",
                     connection->ConnectionId(), e.what());
    } catch (...) {
      logger_->error("vek::ConnectionPurgatory => Time-out check of connection {} failed",
                     connection->ConnectionId());
    }
  }
}

}  // namespace vek::server
