#pragma once
// The least CPU time a datagram costs to receive over loopback when datagrams come one by one, as
// players' states do: a thread that waits in poll and takes what the socket holds with recvmmsg,
// fed by a sender that keeps only a few datagrams unread. Most of it is the receiving thread's
// wake-up, which no server design that waits for its datagrams avoids; the yardstick the server's
// CPU time per incoming datagram is compared with.
#include <cstddef>

namespace vek::loadbots {

// CPU seconds of the receiving thread per datagram, over `datagrams` datagrams of `size` bytes,
// with at most `ahead` sent and not yet received.
double ReceiveFloorCpuPerDatagram(std::size_t size, std::size_t datagrams, std::size_t ahead);

}  // namespace vek::loadbots
