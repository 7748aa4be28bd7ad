#pragma once
// The handler of the client's keep-alive tick (over TCP; by datagram the tick only binds the UDP
// address). It records when the tick came and counts the ticks that came too soon.
#include <cstdint>

#include "core/CoreArea.h"
#include "wire/Packet.h"
#include "wire/packets/core.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/HandlerResult.h"

namespace vek::server {

// A tick that follows the one before within 0.95 s (in 100-ns ticks) counts as early.
inline constexpr std::int64_t kEarlyKeepAliveTicks = 9'500'000;

rivo::HandlerResult HandleKeepAliveTick(rivo::DualConnection& connection,
                                        const Packet<packets::core::KeepAliveTick>& packet,
                                        const CoreArea& area);

}  // namespace vek::server
