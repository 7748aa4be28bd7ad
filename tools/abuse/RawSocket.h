#pragma once
// A bare loopback TCP socket for abuse: it sends whatever bytes it is given, never reads frames,
// and tells when the server has ended the stream. Many of them are held at once, so it is a plain
// file descriptor and nothing more.
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace vek::abuse {

using Clock = std::chrono::steady_clock;

class RawSocket {
 public:
  RawSocket() = default;
  // Connects to 127.0.0.1:port, giving up after timeout; throws std::system_error.
  static RawSocket Connect(std::uint16_t port, std::chrono::milliseconds timeout);
  ~RawSocket();
  RawSocket(RawSocket&& other) noexcept;
  RawSocket& operator=(RawSocket&& other) noexcept;
  RawSocket(const RawSocket&) = delete;
  RawSocket& operator=(const RawSocket&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }

  // Sends every byte; false when the server has already gone (the bytes are then lost).
  bool SendAll(std::span<const std::uint8_t> bytes);
  // Reads and drops what is waiting, without blocking; true when the server has ended the
  // stream (end of stream or reset).
  bool PeerClosed();
  // An orderly close (FIN).
  void Close();
  // A close that resets the connection (RST) and leaves no TIME_WAIT behind.
  void Reset();

 private:
  explicit RawSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A socket the server is expected to close, and since when the server has heard nothing from it.
struct HeldSocket {
  RawSocket socket;
  Clock::time_point silent_since;
  // Which kind of abuse it carried (the scenario's own numbering).
  std::size_t group = 0;
  // Filled in by WaitUntilClosed.
  bool closed = false;
  Clock::time_point closed_at{};
};

// Waits until the server has closed every held socket or the deadline has passed; returns how
// many are closed. Closed sockets are closed on this side too.
std::size_t WaitUntilClosed(std::vector<HeldSocket>& held, Clock::time_point deadline);

}  // namespace vek::abuse
