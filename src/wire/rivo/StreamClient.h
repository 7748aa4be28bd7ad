#pragma once
// The TCP side of one connection: the framed read loop and the send queue. Every packet leaves
// through the queue, one frame in flight at a time, so frames reach the peer whole and in push
// order whichever threads push them.
//
// Frame: a u32 little-endian length that counts its own 4 bytes, then the packet (header and body).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "wire/rivo/TransportLimits.h"

namespace rivo {

struct StreamOptions {
  std::size_t max_queued_bytes = kMaxSendQueueBytes;
  std::chrono::milliseconds close_linger = kCloseLinger;
};

class StreamClient {
 public:
  // One whole frame, without its length word; returns whether to read the next frame.
  using FrameCallback = std::function<bool(std::vector<std::uint8_t> frame)>;
  // A frame whose length word is refused; reading stops after it.
  using BadFrameCallback = std::function<void(const std::exception& error)>;
  // The read failed or the peer closed; called at most once, and reading stops.
  using ErrorCallback = std::function<void(const boost::system::error_code& error)>;

  struct Callbacks {
    FrameCallback on_frame;
    BadFrameCallback on_bad_frame;
    ErrorCallback on_error;
  };

  // The callbacks run on the I/O threads, one after another, and are released once reading has
  // ended: whatever they hold lives until then.
  StreamClient(boost::asio::ip::tcp::socket socket, Callbacks callbacks, StreamOptions options = {});
  // Asks for a close, as Close does.
  ~StreamClient();
  StreamClient(const StreamClient&) = delete;
  StreamClient& operator=(const StreamClient&) = delete;

  void BeginRead();

  // Queues one packet (header and body, without the frame length) and starts writing it when
  // nothing is in flight. Returns false when the packet is dropped: after a close, or when it
  // would take the queue past its bound, in which case the socket is closed and the read side
  // reports operation_aborted.
  bool SendQueuePush(std::vector<std::uint8_t> packet);

  // Closes the socket at once when nothing is queued; otherwise once the queued frames are
  // written (or the linger time has passed). Frames pushed afterwards are dropped and frames
  // received afterwards are not handed on. Never throws; a close that fails is logged.
  void Close();

  // The peer as accepted, or none once the socket has been closed.
  std::optional<boost::asio::ip::tcp::endpoint> RemoteEndpoint() const;
  // The peer as accepted, whatever happened since (unspecified address when it could not be read).
  const boost::asio::ip::tcp::endpoint& PeerEndpoint() const;

  class SharedStateBlock;

 private:
  std::shared_ptr<SharedStateBlock> state_;
};

}  // namespace rivo
