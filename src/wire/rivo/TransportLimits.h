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

// A frame's bytes are read, and its buffer grown, this many at a time: a length word alone
// reserves nothing, so a client that announces a large frame and sends nothing holds no memory.
inline constexpr std::size_t kFrameReadChunk = 16 * 1024;

// The length word counts itself, so a frame is never shorter than this.
inline constexpr std::uint32_t kFrameLengthSize = 4;

// Unsent bytes one TCP connection may have queued. A client that stops reading is closed at this
// point instead of growing the server's memory without end.
inline constexpr std::size_t kMaxSendQueueBytes = 8 * 1024 * 1024;

// How long a close waits for the queued frames to be written before the socket is closed anyway:
// a peer that never reads would otherwise keep a closed connection open for good.
inline constexpr std::chrono::milliseconds kCloseLinger{10'000};

// Dropped datagrams logged per second at the most; a flood of bad datagrams would otherwise
// flood the log and slow the datagram path with it. The rest are counted in the next line.
inline constexpr std::uint32_t kDroppedDatagramLogsPerSecond = 10;

// Size of the one UDP receive buffer: the largest datagram there is.
inline constexpr std::size_t kDatagramReceiveSize = 65535;

}  // namespace rivo
