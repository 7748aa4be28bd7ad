#include "core/KeepAliveHandler.h"

#include <spdlog/logger.h>

#include "core/Clock.h"
#include "core/PlayerService.h"
#include "core/components/LoggerComponent.h"
#include "core/components/SignedPlayer.h"

namespace vek::server {

namespace {

// now - then in 64-bit two's complement: a clock that jumps far back gives a negative difference
// instead of an overflow.
std::int64_t Difference(std::int64_t now, std::int64_t then) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(then));
}
}  // namespace

rivo::HandlerResult HandleKeepAliveTick(rivo::DualConnection& connection,
                                        const Packet<packets::core::KeepAliveTick>&) {
  // Each must be there; a missing one ends the connection with its "not found" text.
  connection.GetComponent<spdlog::logger>();
  const auto player = connection.GetComponent<components::SignedPlayer>();
  const auto players = connection.GetComponent<PlayerService>();
  const Clock& clock = players->GetClock();

  const std::int64_t connect_time = player->ConnectTime();
  player->UpdateKeepAlive([&](components::KeepAliveState& keep_alive) {
    const std::int64_t now = clock.WallTicks();
    if (keep_alive.last_time == connect_time) {
      // The first tick since sign-in is not measured.
      keep_alive.early_count = 0;
    } else if (Difference(now, keep_alive.last_time) < kEarlyKeepAliveTicks) {
      ++keep_alive.early_count;
    } else {
      keep_alive.early_count = 0;
    }
    keep_alive.last_time = clock.WallTicks();
  });
  return rivo::HandlerResult::Handled;
}

}  // namespace vek::server
