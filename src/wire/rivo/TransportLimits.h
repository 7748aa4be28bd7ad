#pragma once
// The fixed limits of the game transport, in one place.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace rivo {

// Largest TCP frame length word accepted (it counts its own 4 bytes). The largest packet a
// client sends is a few kilobytes; the bound keeps a client from making the server reserve up to
// 4 GiB with one length word.
inline constexpr std::uint32_t kMaxFrameLength = 1024 * 1024;

// A connection's bytes are read this many at a time into its one read buffer, which holds every
// frame up to this size (length word included) and is released whenever it holds nothing, so an
// idle connection holds none. A larger frame is assembled in a buffer of its own that grows only
// as its bytes arrive: a client that announces a large frame and sends nothing holds no memory.
inline constexpr std::size_t kFrameReadChunk = 16 * 1024;

// A large frame's buffer grows by at most 1/kFrameGrowthDivisor of its size beyond the bytes that
// have arrived: few copies, and never much more memory than the client has sent.
inline constexpr std::size_t kFrameGrowthDivisor = 4;

// Reads of one connection in a row before the other work of its I/O thread gets a turn: a client
// that sends without pause cannot hold a thread to itself.
inline constexpr int kReadsPerTurn = 16;

// The length word counts itself, so a frame is never shorter than this.
inline constexpr std::uint32_t kFrameLengthSize = 4;

// Unsent bytes one TCP connection may have queued. A client that stops reading is closed at this
// point instead of growing the server's memory without end.
inline constexpr std::size_t kMaxSendQueueBytes = 8 * 1024 * 1024;

// How long a close waits for the queued frames to be written before the socket is closed anyway:
// a peer that never reads would otherwise keep a closed connection open for good.
inline constexpr std::chrono::milliseconds kCloseLinger{10'000};

// Size of each UDP receive buffer: the largest datagram there is.
inline constexpr std::size_t kDatagramReceiveSize = 65535;

// Datagrams the receive thread takes in one call (and buffers it holds): a burst costs one system
// call per this many, while the buffers stay at about a megabyte.
inline constexpr std::size_t kDatagramReceiveBatch = 16;

// After the receive thread has taken datagrams it lets the next ones gather this long before it
// looks again, so that a steady stream costs one wake-up per gathering rather than one per
// datagram; a state waits at most this much longer for a broadcast pass that comes every 50 ms.
inline constexpr int kDatagramGatherMilliseconds = 1;

// Bytes the kernel may hold for the UDP socket each way. Players' states come within milliseconds
// of each other, and 400 of them overflow the system's usual 208 KiB before the receive thread has
// its turn on a busy machine; a pass sends each player some 24 KiB at once. The system's maximum
// (net.core.rmem_max, wmem_max) caps it unless the server may raise it (CAP_NET_ADMIN).
inline constexpr int kDatagramSocketBuffer = 4 * 1024 * 1024;

// Datagrams that found the UDP socket's buffer full and wait for room: enough to ride out a burst;
// beyond it a datagram is lost, as a full network would lose it, instead of growing memory.
inline constexpr std::size_t kMaxQueuedDatagramSends = 1024;

// Work of one address waiting for its turn on a fair pool (FairWorkPool); far above what a LAN
// party or a load test queues at once, small enough that a flood of handshakes from one address
// cannot grow memory without end.
inline constexpr std::size_t kMaxQueuedWorkPerAddress = 1024;

// Refused work is logged at most this often, with the count refused since.
inline constexpr std::chrono::seconds kRefusedWorkLogInterval{10};

}  // namespace rivo
