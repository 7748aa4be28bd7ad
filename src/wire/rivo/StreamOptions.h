#pragma once
// What a stream is given and answers, apart from the stream itself: the headers of everything that
// handles a connection's packets need these, not the socket behind them.
#include <spdlog/fwd.h>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>

#include "wire/rivo/TransportLimits.h"

namespace rivo {

// What a test may watch of a stream's read side. Written on the stream's strand.
struct StreamProbe {
  // Bytes of the large frame being assembled that have arrived so far.
  std::atomic<std::size_t> frame_bytes{0};
  // The largest capacity the large-frame buffer has had.
  std::atomic<std::size_t> peak_frame_capacity{0};
};

struct StreamOptions {
  std::size_t max_queued_bytes = kMaxSendQueueBytes;
  std::chrono::milliseconds close_linger = kCloseLinger;
  // Where the stream's warnings and errors go; spdlog's default logger when null.
  std::shared_ptr<spdlog::logger> logger;
  // For tests only: updated as a large frame arrives when set.
  std::shared_ptr<StreamProbe> probe;
};

// What the frame callback wants done after a frame.
enum class FrameVerdict {
  // Hand on the next frame.
  ReadOn,
  // Stop reading (the socket stays open until a close).
  Stop,
  // A handler of this frame runs elsewhere: hand on no further frame, not even one already
  // received, and read nothing until ResumeReading is called.
  Suspend,
};

}  // namespace rivo
