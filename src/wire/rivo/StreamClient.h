#pragma once
// The TCP side of one connection: the framed read loop and the send queue. Every packet leaves
// through the queue, one frame in flight at a time, so frames reach the peer whole and in push
// order whichever threads push them.
//
// Frame: a u32 little-endian length that counts its own 4 bytes, then the packet (header and body).
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "wire/rivo/StreamOptions.h"

namespace rivo {

// The accepted socket a stream takes over, in a type of its own so that a header that passes it
// on (DualConnection's) can name it without including Boost.Asio.
struct AcceptedSocket {
  boost::asio::ip::tcp::socket socket;
};

class StreamClient {
 public:
  // One whole frame without its length word; the bytes are valid only during the call.
  using FrameCallback = std::function<FrameVerdict(std::span<const std::uint8_t> frame)>;
  // A frame whose length word is refused; reading stops after it.
  using BadFrameCallback = std::function<void(const std::exception& error)>;
  // The read failed or the peer closed; called at most once, and reading stops.
  using ErrorCallback = std::function<void(const boost::system::error_code& error)>;

  struct Callbacks {
    FrameCallback on_frame;
    BadFrameCallback on_bad_frame;
    ErrorCallback on_error;
  };

  // The callbacks run on the stream's strand, one after another, and are released once reading
  // has ended: whatever they hold lives until then. A frame callback that answers Suspend must be
  // followed by exactly one ResumeReading, or reading never ends and the callbacks are never
  // released.
  StreamClient(boost::asio::ip::tcp::socket socket, Callbacks callbacks, StreamOptions options = {});
  // Asks for a close, as Close does.
  ~StreamClient();
  StreamClient(const StreamClient&) = delete;
  StreamClient& operator=(const StreamClient&) = delete;

  void BeginRead();

  // Ends a suspension: read_on=true hands on the frames already received and reads on; false
  // stops reading as Stop would have. Any thread may call it; the work runs on the strand. Does
  // nothing when reading is not suspended.
  void ResumeReading(bool read_on);

  // The strand every callback runs on; work finished elsewhere may be posted to it to run
  // between the stream's callbacks.
  boost::asio::any_io_executor Strand() const;

  // Queues one packet (header and body, without the frame length) and starts writing it when
  // nothing is in flight. Returns false when the packet is dropped: after a close, or when it
  // would take the queue past its bound, in which case the socket is closed and the read side
  // reports operation_aborted. The bytes are only read, so one packet may be queued on many
  // streams at once.
  bool SendQueuePush(std::shared_ptr<const std::vector<std::uint8_t>> packet);
  bool SendQueuePush(std::vector<std::uint8_t> packet);

  // Bytes pushed and not yet written to the socket, the frame being written included: how far
  // the peer is behind. A sender that would rather drop what it sends than see the stream closed
  // at its bound looks here first.
  std::size_t QueuedBytes() const;

  // Closes the socket at once when nothing is queued; otherwise once the queued frames are
  // written (or the linger time has passed). Frames pushed afterwards are dropped and frames
  // received afterwards (also those received already) are not handed on. Never throws; a close
  // that fails is logged.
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
