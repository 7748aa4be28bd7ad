#pragma once
// The least CPU time a datagram of a given size costs to send over loopback: a plain loop that
// hands batches to sendmmsg towards receiving sockets drained by another thread. The yardstick the
// server's CPU time per broadcast datagram is compared with.
#include <cstddef>

namespace vek::loadbots {

// CPU seconds of the sending thread per datagram, over `datagrams` datagrams of `size` bytes.
double SendFloorCpuPerDatagram(std::size_t size, std::size_t datagrams);

}  // namespace vek::loadbots
