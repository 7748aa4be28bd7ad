#include "wire/rivo/StreamClient.h"

#include <algorithm>

#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include "wire/Endian.h"
#include "wire/rivo/FrameBuffer.h"
#include "wire/rivo/PacketQueue.h"

namespace rivo {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

std::string EndpointText(const tcp::endpoint& endpoint) {
  return fmt::format("{}:{}", endpoint.address().to_string(), endpoint.port());
}

}  // namespace

// Everything the asynchronous operations of one stream share. Each operation holds a shared
// reference to it, so it outlives the StreamClient until its last operation has completed.
//
// Every use of the socket (a read, starting a write, shutting it down, closing it) and every
// callback runs on the strand, so the socket is never touched by two threads at once and the
// frames of one connection are handled one after another. Any thread may push and close: those
// take the send mutex and post the socket work to the strand.
//
// Reading waits for the socket to become readable, then reads what is there without blocking and
// hands on every whole frame in one go, on the same thread: a burst of frames costs one wake-up.
// Nothing is read into while waiting, so an idle connection holds no read buffer.
class StreamClient::SharedStateBlock : public std::enable_shared_from_this<SharedStateBlock> {
 public:
  SharedStateBlock(tcp::socket socket, Callbacks callbacks, StreamOptions options)
      : socket_(std::move(socket)),
        strand_(asio::make_strand(socket_.get_executor())),
        max_queued_bytes_(options.max_queued_bytes),
        close_linger_(options.close_linger),
        logger_(options.logger ? std::move(options.logger) : spdlog::default_logger()),
        callbacks_(std::move(callbacks)),
        frames_(std::move(options.probe)),
        linger_(strand_) {
    error_code ec;
    peer_ = socket_.remote_endpoint(ec);
    // Reads take what is there and never wait; the waiting is done by the reactor.
    socket_.non_blocking(true, ec);
  }

  void BeginRead() {
    asio::post(strand_, [self = shared_from_this()] {
      self->GuardRead([&] {
        if (self->read_state_ != ReadState::NotStarted) return;
        self->read_state_ = ReadState::Reading;
        if (self->socket_closed_) return self->Fail(asio::error::operation_aborted);
        // A connection just accepted has rarely sent anything yet.
        self->WaitReadable();
      });
    });
  }

  void ResumeReading(bool read_on) {
    asio::post(strand_, [self = shared_from_this(), read_on] {
      self->GuardRead([&] {
        if (self->read_state_ != ReadState::Suspended) return;
        self->read_state_ = ReadState::Reading;
        if (!read_on || self->close_requested_) return self->StopReading();
        if (self->socket_closed_) return self->Fail(asio::error::operation_aborted);
        if (self->HandleBuffered()) self->ReadAndHandle();
      });
    });
  }

  asio::any_io_executor Strand() const { return strand_; }

  bool Push(std::shared_ptr<const std::vector<std::uint8_t>> packet) {
    if (!packet) return false;
    bool overflow = false;
    bool start_writing = false;
    {
      std::lock_guard lock(send_mutex_);
      if (close_requested_ || overflowed_ || socket_closed_) return false;
      // queued_bytes_ never exceeds the bound, so the subtraction cannot wrap.
      if (packet->size() > max_queued_bytes_ - queued_bytes_) {
        overflowed_ = true;
        overflow = true;
      } else {
        queued_bytes_ += packet->size();
        send_queue_.push_back(std::move(packet));
        start_writing = send_queue_.size() == 1;
      }
    }
    if (start_writing) {
      // A packet pushed by one of this stream's callbacks is written at once, without a hand-off.
      if (strand_.running_in_this_thread()) {
        GuardWrite([&] { WriteFront(true); });
      } else {
        asio::post(strand_,
                   [self = shared_from_this()] { self->GuardWrite([&] { self->WriteFront(true); }); });
      }
    }
    if (!overflow) return true;
    logger_->warn("rivo::StreamClient => Closing the connection of {}: more than {} bytes wait to be sent",
                  EndpointText(peer_), max_queued_bytes_);
    asio::post(strand_, [self = shared_from_this()] { self->CloseSocket(); });
    return false;
  }

  std::size_t QueuedBytes() {
    std::lock_guard lock(send_mutex_);
    return queued_bytes_;
  }

  void Close() {
    bool now = false;
    {
      std::lock_guard lock(send_mutex_);
      if (close_requested_) return;
      close_requested_ = true;
      now = send_queue_.empty();
      close_after_send_ = !now;
    }
    if (now) {
      asio::post(strand_, [self = shared_from_this()] { self->CloseSocket(); });
    } else {
      asio::post(strand_, [self = shared_from_this()] { self->GuardWrite([&] { self->StartLinger(); }); });
    }
  }

  std::optional<tcp::endpoint> RemoteEndpoint() const {
    if (socket_closed_) return std::nullopt;
    return peer_;
  }
  const tcp::endpoint& PeerEndpoint() const { return peer_; }

 private:
  enum class ReadState { NotStarted, Reading, Suspended, Ended };

  // No exception leaves a completion: a failure on the read side ends reading (and so releases
  // the callbacks), one on the write side closes the socket.
  template <class Fn>
  void GuardRead(Fn&& fn) noexcept {
    try {
      fn();
    } catch (const std::exception& e) {
      logger_->error("rivo::StreamClient => Read of {} failed: {}", EndpointText(peer_), e.what());
      StopReading();
    } catch (...) {
      logger_->error("rivo::StreamClient => Read of {} failed", EndpointText(peer_));
      StopReading();
    }
  }
  template <class Fn>
  void GuardWrite(Fn&& fn) noexcept {
    try {
      fn();
    } catch (const std::exception& e) {
      logger_->error("rivo::StreamClient => Write to {} failed: {}", EndpointText(peer_), e.what());
      CloseSocket();
    } catch (...) {
      logger_->error("rivo::StreamClient => Write to {} failed", EndpointText(peer_));
      CloseSocket();
    }
  }

  // --- Read side (strand) ---

  void WaitReadable() {
    socket_.async_wait(tcp::socket::wait_read,
                       asio::bind_executor(strand_, [self = shared_from_this()](const error_code& ec) {
                         self->GuardRead([&] { self->OnReadable(ec); });
                       }));
  }

  void OnReadable(const error_code& ec) {
    if (ec) return Fail(ec);
    if (close_requested_) return StopReading();
    ReadAndHandle();
  }

  // Reads what the socket holds and hands on the frames, until it holds no more, a frame ends or
  // suspends reading, or this connection has had its turn.
  void ReadAndHandle() {
    for (int reads = 0; reads < kReadsPerTurn; ++reads) {
      const std::span<std::uint8_t> space = frames_.ReadSpace();
      error_code ec;
      const std::size_t n = socket_.read_some(asio::buffer(space.data(), space.size()), ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) {
        frames_.ReleaseIfEmpty();
        return WaitReadable();
      }
      if (ec) return Fail(ec);
      frames_.Commit(n);
      if (!HandleBuffered()) return;
      // Read again even after a read that left room: a client that sends on while its frames are
      // handled is read on by this thread, which is cheaper than a wake-up of another.
    }
    asio::post(strand_, [self = shared_from_this()] {
      self->GuardRead([&] {
        if (self->close_requested_) return self->StopReading();
        if (self->socket_closed_) return self->Fail(asio::error::operation_aborted);
        self->ReadAndHandle();
      });
    });
  }

  // While a frame's handler runs elsewhere nothing is read, yet a peer that goes away must be seen
  // before that handler's outcome is acted on (a sign-in must not announce a player who left):
  // the socket is watched, and an end of the stream is reported as any failed read is. Bytes the
  // peer sent on are left where they are; its end is then seen once reading resumes.
  void WatchWhileSuspended() {
    socket_.async_wait(tcp::socket::wait_read,
                       asio::bind_executor(strand_, [self = shared_from_this()](const error_code& ec) {
                         self->GuardRead([&] { self->OnReadableWhileSuspended(ec); });
                       }));
  }

  void OnReadableWhileSuspended(const error_code& ec) {
    // Resumed meanwhile (reading takes over), or closed here (the resumption sorts that out).
    if (ec || read_state_ != ReadState::Suspended || socket_closed_ || close_requested_) return;
    std::uint8_t byte = 0;
    error_code peek;
    const std::size_t n = socket_.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, peek);
    if (peek == asio::error::would_block || peek == asio::error::try_again) return WatchWhileSuspended();
    if (peek) return Fail(peek);
    if (n == 0) return Fail(asio::error::eof);
  }

  // Hands on every whole frame buffered; true when reading goes on.
  bool HandleBuffered() {
    for (;;) {
      if (close_requested_) {
        StopReading();
        return false;
      }
      const FrameBuffer::Next next = frames_.Take();
      switch (next.kind) {
        case FrameBuffer::Next::Kind::NeedMore:
          return true;
        case FrameBuffer::Next::Kind::TooLong:
          RefuseFrame(std::runtime_error(
              fmt::format("rivo::StreamClient => Frame length {} is over the limit of {} bytes", next.length,
                          kMaxFrameLength)));
          return false;
        case FrameBuffer::Next::Kind::Frame:
          break;
      }
      const FrameVerdict verdict = Deliver(next.frame);
      if (verdict == FrameVerdict::Suspend) {
        read_state_ = ReadState::Suspended;
        WatchWhileSuspended();
        return false;
      }
      if (verdict == FrameVerdict::Stop || close_requested_) {
        StopReading();
        return false;
      }
      // Closed by its send queue while the frame was handled: report it like an aborted read.
      if (socket_closed_) {
        Fail(asio::error::operation_aborted);
        return false;
      }
    }
  }

  // A callback that throws or is missing stops reading.
  FrameVerdict Deliver(std::span<const std::uint8_t> frame) {
    try {
      if (callbacks_.on_frame) return callbacks_.on_frame(frame);
    } catch (const std::exception& e) {
      logger_->error("rivo::StreamClient => Frame handler of {} failed: {}", EndpointText(peer_), e.what());
    } catch (...) {
      logger_->error("rivo::StreamClient => Frame handler of {} failed", EndpointText(peer_));
    }
    return FrameVerdict::Stop;
  }

  void RefuseFrame(const std::exception& error) {
    try {
      if (callbacks_.on_bad_frame) callbacks_.on_bad_frame(error);
    } catch (...) {
      logger_->error("rivo::StreamClient => Bad-frame handler of {} failed", EndpointText(peer_));
    }
    StopReading();
  }

  void Fail(const error_code& ec) {
    try {
      if (callbacks_.on_error) callbacks_.on_error(ec);
    } catch (...) {
      logger_->error("rivo::StreamClient => Error handler of {} failed", EndpointText(peer_));
    }
    StopReading();
  }

  // Reading is over and no callback will run again: release them, and with them whatever they
  // hold (the server's callbacks hold the connection itself).
  void StopReading() noexcept {
    read_state_ = ReadState::Ended;
    frames_.Release();
    Callbacks released = std::move(callbacks_);
    callbacks_ = {};
  }

  // --- Write side (strand) ---

  // Writes the queued frames, front first; nothing else is in flight. With at_once (a packet
  // pushed by one of this stream's own callbacks, or the hand-off of one pushed from elsewhere) a
  // frame the socket takes whole at once needs no completion and so no second hand-off: a
  // broadcast to every player costs each reader one. The first frame the socket does not take
  // whole is finished by an asynchronous write; while it is in flight the queue stays busy, so
  // that pushes in quick succession join it without a hand-off each.
  void WriteFront(bool at_once = false) {
    for (;;) {
      {
        std::lock_guard lock(send_mutex_);
        if (send_queue_.empty()) return;
        if (socket_closed_ || overflowed_) return DropQueueLocked();
        in_flight_ = std::move(send_queue_.front());
      }
      quorvex::store_le<std::uint32_t>(write_length_.data(),
                                       static_cast<std::uint32_t>(in_flight_->size() + kFrameLengthSize));
      std::array<asio::const_buffer, 2> buffers{asio::buffer(write_length_), asio::buffer(*in_flight_)};
      error_code ec = asio::error::would_block;
      const std::size_t written = at_once ? socket_.write_some(buffers, ec) : 0;
      const bool whole = !ec && written == kFrameLengthSize + in_flight_->size();
      if (whole || (ec && ec != asio::error::would_block && ec != asio::error::try_again)) {
        if (!FrameWritten(ec)) return;
        continue;
      }
      if (written < kFrameLengthSize) {
        buffers[0] = asio::buffer(write_length_) + written;
      } else {
        buffers[0] = asio::const_buffer();
        buffers[1] = asio::buffer(*in_flight_) + (written - kFrameLengthSize);
      }
      asio::async_write(
          socket_, buffers,
          asio::bind_executor(strand_, [self = shared_from_this()](const error_code& ec, std::size_t) {
            self->GuardWrite([&] {
              if (self->FrameWritten(ec)) self->WriteFront();
            });
          }));
      return;
    }
  }

  // The frame in flight is done with; true when the next one is to be written. A failed write
  // drops its frame and closes the socket: the connection is broken, later writes could hang on
  // it, and the read side then reports the end as for any broken peer.
  bool FrameWritten(const error_code& ec) {
    bool write_next = false;
    bool close_now = static_cast<bool>(ec);
    {
      std::lock_guard lock(send_mutex_);
      queued_bytes_ -= in_flight_->size();
      send_queue_.pop_front();
      if (socket_closed_ || overflowed_ || ec) {
        DropQueueLocked();
      } else if (!send_queue_.empty()) {
        write_next = true;
      } else {
        close_now = close_after_send_;
      }
    }
    in_flight_.reset();
    if (close_now) CloseSocket();
    return write_next;
  }

  void DropQueueLocked() {
    send_queue_.clear();
    queued_bytes_ = 0;
  }

  void StartLinger() {
    if (socket_closed_) return;
    linger_.expires_after(close_linger_);
    linger_.async_wait(asio::bind_executor(strand_, [self = shared_from_this()](const error_code& ec) {
      if (ec) return;  // cancelled: the queue was written in time
      self->logger_->warn(
          "rivo::StreamClient => Closing the connection of {}: its last frames were not taken in time",
          EndpointText(self->peer_));
      self->CloseSocket();
    }));
  }

  // Shuts the socket down and closes it; an outstanding read ends with operation_aborted.
  void CloseSocket() noexcept {
    if (socket_closed_) return;
    socket_closed_ = true;
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    error_code ec;
    socket_.close(ec);
    if (ec) {
      logger_->warn("rivo::StreamClient => Closing the connection of {} failed: close: {}",
                    EndpointText(peer_), ec.message());
    }
    linger_.cancel();
  }

  tcp::socket socket_;
  asio::strand<asio::any_io_executor> strand_;
  tcp::endpoint peer_;
  const std::size_t max_queued_bytes_;
  const std::chrono::milliseconds close_linger_;
  const std::shared_ptr<spdlog::logger> logger_;
  // Set on the strand, read anywhere.
  std::atomic<bool> socket_closed_{false};

  std::mutex send_mutex_;
  // Guarded by send_mutex_. The front entry is the frame in flight (its bytes moved to in_flight_).
  PacketQueue send_queue_;
  std::size_t queued_bytes_ = 0;
  bool close_after_send_ = false;
  bool overflowed_ = false;
  // Written under send_mutex_, read on the strand without it.
  std::atomic<bool> close_requested_{false};

  // Strand only.
  Callbacks callbacks_;
  ReadState read_state_ = ReadState::NotStarted;
  FrameBuffer frames_;
  std::array<std::uint8_t, kFrameLengthSize> write_length_{};
  std::shared_ptr<const std::vector<std::uint8_t>> in_flight_;
  asio::steady_timer linger_;
};

StreamClient::StreamClient(tcp::socket socket, Callbacks callbacks, StreamOptions options)
    : state_(
          std::make_shared<SharedStateBlock>(std::move(socket), std::move(callbacks), std::move(options))) {}

StreamClient::~StreamClient() {
  try {
    state_->Close();
  } catch (...) {
    // Nothing left to tell: the socket closes when its last operation has completed.
  }
}

void StreamClient::BeginRead() {
  state_->BeginRead();
}

void StreamClient::ResumeReading(bool read_on) {
  state_->ResumeReading(read_on);
}

boost::asio::any_io_executor StreamClient::Strand() const {
  return state_->Strand();
}

bool StreamClient::SendQueuePush(std::shared_ptr<const std::vector<std::uint8_t>> packet) {
  return state_->Push(std::move(packet));
}

bool StreamClient::SendQueuePush(std::vector<std::uint8_t> packet) {
  return state_->Push(std::make_shared<const std::vector<std::uint8_t>>(std::move(packet)));
}

std::size_t StreamClient::QueuedBytes() const {
  return state_->QueuedBytes();
}

void StreamClient::Close() {
  state_->Close();
}

std::optional<tcp::endpoint> StreamClient::RemoteEndpoint() const {
  return state_->RemoteEndpoint();
}

const tcp::endpoint& StreamClient::PeerEndpoint() const {
  return state_->PeerEndpoint();
}

}  // namespace rivo
