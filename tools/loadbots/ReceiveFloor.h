#pragma once
// The least CPU time a datagram costs to receive over loopback when datagrams come one by one, as
// players' states do: a thread that waits in poll and takes what the socket holds with recvmmsg,
// fed by a sender that keeps only a few datagrams unread. Most of it is the receiving thread's
// wake-up, paid once a datagram by any receiver that wakes for each; the yardstick the server's CPU
// time per incoming datagram is compared with (the server lets a stream gather between wake-ups).
#include <cstddef>

namespace vek::loadbots {

// CPU seconds of the receiving thread per datagram, over `datagrams` datagrams of `size` bytes,
// with at most `ahead` sent and not yet received.
double ReceiveFloorCpuPerDatagram(std::size_t size, std::size_t datagrams, std::size_t ahead);

}  // namespace vek::loadbots
