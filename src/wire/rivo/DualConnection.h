#pragma once
// One game client: its components, its id, its closing flag, its TCP stream and, once bound, its
// UDP peer. Create it as a shared object (std::make_shared): its transport reaches it through a
// weak reference, so a connection that nobody holds any more is closed rather than called.
#include <spdlog/fwd.h>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "wire/Componentable.h"
#include "wire/Packet.h"
#include "wire/rivo/HandlerResult.h"
#include "wire/rivo/NetForward.h"
#include "wire/rivo/StreamOptions.h"

namespace rivo {

struct AcceptedSocket;
class DatagramClient;
class HandlerSystem;
class StreamClient;

class DualConnection : public vek::Componentable, public std::enable_shared_from_this<DualConnection> {
 public:
  // After every TCP packet, with the handler's result (Mishandled after an exception too).
  using PacketHandledCallback = std::function<void(DualConnection&, HandlerResult)>;
  // When the TCP read fails or the peer closes.
  using ErrorCallback = std::function<void(DualConnection&, const boost::system::error_code&)>;
  // When a packet's handling raises; the connection is then marked closing and reported
  // Mishandled.
  using ExceptionCallback = std::function<void(DualConnection&, const std::exception&)>;

  // Its lines, and its stream's unless Start's options name another logger, go to logger (spdlog's
  // default logger when null).
  explicit DualConnection(std::uint32_t connection_id, std::shared_ptr<spdlog::logger> logger = nullptr);
  ~DualConnection();
  DualConnection(const DualConnection&) = delete;
  DualConnection& operator=(const DualConnection&) = delete;

  std::uint32_t ConnectionId() const { return connection_id_; }

  bool IsClosing() const { return closing_.load(); }
  void SetClosing() { closing_.store(true); }

  // Claims the ending of this connection: true for the first caller only, whatever thread it is
  // on, so that a connection is ended (announced, reported, closed) exactly once.
  bool ClaimEnd() { return !end_claimed_.exchange(true); }
  bool IsEndClaimed() const { return end_claimed_.load(); }

  // Builds the stream client over the accepted socket; reading starts with BeginRead. Each frame
  // is dispatched to its handler in handlers, on the connection's strand or, for a worker-pool
  // handler, on the pool, with no further frame read until it is done. Any callback may be empty.
  // The callbacks may hold the connection: they are released once its reading has ended (after
  // the last of them has run).
  void Start(AcceptedSocket accepted, std::shared_ptr<const HandlerSystem> handlers,
             PacketHandledCallback on_packet_handled, ErrorCallback on_error, ExceptionCallback on_exception,
             StreamOptions options = {});

  // Set by Start, before the connection is shared with other threads.
  const std::shared_ptr<StreamClient>& GetStreamClient() const { return stream_; }

  // Kept alive for as long as the connection lives: whoever owns the I/O context its socket and
  // timers belong to, so that a connection still held somewhere never outlives them. Set once,
  // before the connection is shared with other threads.
  void SetOwner(std::shared_ptr<const void> owner) { owner_ = std::move(owner); }

  // Starts reading the TCP stream (nothing when not started).
  void BeginRead();
  // Ends the suspension of reading that a frame's handling asked for (StreamClient::ResumeReading).
  void ResumeReading(bool read_on);
  // Runs work on the strand of the connection's frames, between two of its callbacks (nothing when
  // not started). Any thread may call it.
  void PostToStrand(std::function<void()> work);

  // Queues one serialized packet (header and body) on the TCP stream; false when dropped.
  bool SendBytes(std::vector<std::uint8_t> packet);
  // The same for bytes shared with other connections: a broadcast serializes its packet once.
  bool SendShared(std::shared_ptr<const std::vector<std::uint8_t>> packet);
  template <vek::PacketBody Body>
  bool Send(const vek::Packet<Body>& packet) {
    return SendBytes(vek::SerializePacket(packet));
  }

  // Closes the TCP stream (after the queued frames); the UDP socket is the server's and stays.
  void Close();

  // The TCP peer's address as accepted; a datagram binds this connection only from it.
  const boost::asio::ip::address& PeerAddress() const { return *peer_address_; }

  std::shared_ptr<DatagramClient> GetDatagramClient() const;
  // Whether the UDP peer is bound and is this address and port (compared without a copy: the
  // datagram path asks every connection for every datagram).
  bool IsDatagramPeer(const UdpEndpoint& endpoint) const;
  // Binds the UDP peer; false (and nothing changes) when one is bound already.
  bool BindDatagramClient(std::shared_ptr<DatagramClient> client);

 private:
  class PendingCall;
  struct Hooks {
    std::shared_ptr<const HandlerSystem> handlers;
    PacketHandledCallback on_packet_handled;
    ErrorCallback on_error;
    ExceptionCallback on_exception;
  };

  FrameVerdict HandleFrame(std::span<const std::uint8_t> frame, const std::shared_ptr<const Hooks>& hooks);
  // Reports a handled packet; whether to read on.
  FrameVerdict Finish(HandlerResult result, const Hooks& hooks);
  // Runs a worker-pool handler (on the pool) and brings its result back to the strand.
  void RunOnWorker(const std::function<HandlerResult(DualConnection&)>& call,
                   std::shared_ptr<const Hooks> hooks);
  void TakeExceptionRoad(const std::exception& error, const Hooks& hooks) noexcept;

  // First, so that it is released after the stream and the datagram side.
  std::shared_ptr<const void> owner_;
  const std::uint32_t connection_id_;
  std::atomic<bool> closing_{false};
  std::atomic<bool> end_claimed_{false};
  std::shared_ptr<StreamClient> stream_;
  const std::shared_ptr<spdlog::logger> logger_;
  // Held apart so that this header need not include Boost.Asio; set by Start.
  std::unique_ptr<boost::asio::ip::address> peer_address_;

  // Written once by the datagram path, read by every datagram sender.
  mutable std::mutex datagram_mutex_;
  std::shared_ptr<DatagramClient> datagram_;
};

}  // namespace rivo
