#include "core/KeepAliveHandler.h"

#include "core/Clock.h"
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
                                        const Packet<packets::core::KeepAliveTick>&, const CoreArea& area) {
  const auto player = connection.GetComponent<components::SignedPlayer>();
  const Clock& clock = *area.clock;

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
