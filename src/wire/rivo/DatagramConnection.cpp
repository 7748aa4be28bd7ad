#include "wire/rivo/DatagramConnection.h"

#include <chrono>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "wire/rivo/TransportLimits.h"

namespace rivo {

namespace asio = boost::asio;
using asio::ip::udp;
using boost::system::error_code;

// Every use of the socket runs on the strand: the receive loop, each send and the close, so the
// socket is never touched by two threads at once.
class DatagramConnection::SharedStateBlock : public std::enable_shared_from_this<SharedStateBlock> {
 public:
  SharedStateBlock(udp::socket socket, ReceiveCallback callback, DatagramOptions options)
      : socket_(std::move(socket)),
        strand_(asio::make_strand(socket_.get_executor())),
        logger_(options.logger ? std::move(options.logger) : spdlog::default_logger()),
        now_(options.now ? std::move(options.now) : [] { return std::chrono::steady_clock::now(); }),
        buffer_(kDatagramReceiveSize, 0),
        callback_(std::move(callback)) {
    native_ = socket_.native_handle();
    error_code ec;
    local_ = socket_.local_endpoint(ec);
    // Draining takes what is there and never waits; the waiting is done by the reactor.
    socket_.non_blocking(true, ec);
  }

  void Start() {
    asio::post(strand_, [self = shared_from_this()] { self->Receive(); });
  }

  void Close() {
    asio::post(strand_, [self = shared_from_this()] {
      error_code ec;
      std::lock_guard guard(self->native_mutex_);
      self->closed_ = true;
      self->socket_.close(ec);
      if (ec)
        self->logger_->warn("rivo::DatagramConnection => Closing the socket failed: close: {}", ec.message());
    });
  }

  void Send(const udp::endpoint& to, std::shared_ptr<const std::vector<std::uint8_t>> datagram) {
    // A datagram sent by a datagram handler goes out at once, without a hand-off.
    if (strand_.running_in_this_thread()) return SendNow(to, std::move(datagram));
    asio::post(strand_, [self = shared_from_this(), to, datagram = std::move(datagram)]() mutable {
      self->SendNow(to, std::move(datagram));
    });
  }

  const udp::endpoint& Local() const { return local_; }

  void WithOpenSocket(const std::function<void(udp::socket::native_handle_type)>& fn) {
    std::lock_guard guard(native_mutex_);
    if (!closed_) fn(native_);
  }

 private:
  void Receive() {
    if (!socket_.is_open()) return Stop();
    try {
      socket_.async_receive_from(
          asio::buffer(buffer_), sender_,
          asio::bind_executor(strand_, [self = shared_from_this()](const error_code& ec, std::size_t bytes) {
            self->OnReceived(ec, bytes);
          }));
    } catch (const std::exception& e) {
      logger_->error("rivo::DatagramConnection => Receiving stopped: {}", e.what());
      Stop();
    }
  }

  void OnReceived(const error_code& ec, std::size_t bytes) {
    if (ec == asio::error::operation_aborted || !socket_.is_open()) return Stop();
    // Any other receive error (an ICMP answer to an earlier send, for one) is not the next
    // datagram's business.
    if (!ec) Handle(bytes);
    // The datagrams that wait already are taken now, one at a time, up to a turn's worth.
    for (int taken = 1; taken < kDatagramsPerTurn && socket_.is_open(); ++taken) {
      error_code next_ec;
      const std::size_t next = socket_.receive_from(asio::buffer(buffer_), sender_, 0, next_ec);
      if (next_ec == asio::error::would_block || next_ec == asio::error::try_again) break;
      if (!next_ec) Handle(next);
    }
    Receive();
  }

  void Handle(std::size_t bytes) {
    if (!callback_) return;
    try {
      callback_(sender_, buffer_, bytes);
    } catch (const std::exception& e) {
      LogDropped(e.what());
    } catch (...) {
      LogDropped(nullptr);
    }
  }

  // The socket takes a datagram at once unless its buffer is full; only then is the send left to
  // the reactor, with the bytes kept until it has completed.
  void SendNow(const udp::endpoint& to, std::shared_ptr<const std::vector<std::uint8_t>> datagram) {
    if (!socket_.is_open()) return;
    error_code ec;
    socket_.send_to(asio::buffer(*datagram), to, 0, ec);
    if (ec != asio::error::would_block && ec != asio::error::try_again) return;  // sent, or failed
    const auto buffer = asio::buffer(*datagram);
    socket_.async_send_to(
        buffer, to,
        asio::bind_executor(strand_, [self = shared_from_this(), datagram = std::move(datagram)](
                                         const error_code&, std::size_t) {}));
  }

  std::string AddressText() const { return sender_.address().to_string(); }

  // At most kDroppedDatagramLogsPerSecond lines a second; the datagrams dropped silently in a
  // second are counted in its first line of the next second that logs.
  void LogDropped(const char* why) {
    const auto now = now_();
    if (now - log_window_start_ >= std::chrono::seconds(1)) {
      log_window_start_ = now;
      logged_in_window_ = 0;
    }
    if (logged_in_window_ >= kDroppedDatagramLogsPerSecond) {
      ++unlogged_drops_;
      return;
    }
    ++logged_in_window_;
    const std::string reason = why ? fmt::format(": {}", why) : std::string();
    if (unlogged_drops_ > 0) {
      logger_->warn("rivo::DatagramConnection => Datagram from {}:{} dropped{} ({} more dropped unlogged)",
                    AddressText(), sender_.port(), reason, std::exchange(unlogged_drops_, 0));
    } else {
      logger_->warn("rivo::DatagramConnection => Datagram from {}:{} dropped{}", AddressText(),
                    sender_.port(), reason);
    }
  }

  // Receiving is over: release the callback and whatever it holds.
  void Stop() noexcept { ReceiveCallback released = std::exchange(callback_, nullptr); }

  udp::socket socket_;
  asio::strand<asio::any_io_executor> strand_;
  udp::socket::native_handle_type native_;
  // Held by a sender on another thread while it uses native_, and by the close: the handle is
  // never closed (and its number never reused) under such a sender.
  std::mutex native_mutex_;
  bool closed_ = false;  // guarded by native_mutex_
  udp::endpoint local_;
  const std::shared_ptr<spdlog::logger> logger_;
  const std::function<std::chrono::steady_clock::time_point()> now_;
  // Strand only.
  std::vector<std::uint8_t> buffer_;
  udp::endpoint sender_;
  std::chrono::steady_clock::time_point log_window_start_{};
  std::uint32_t logged_in_window_ = 0;
  std::uint64_t unlogged_drops_ = 0;
  ReceiveCallback callback_;
};

DatagramConnection::DatagramConnection(udp::socket socket, ReceiveCallback callback, DatagramOptions options)
    : state_(std::make_shared<SharedStateBlock>(std::move(socket), std::move(callback), std::move(options))) {
  state_->Start();
}

DatagramConnection::~DatagramConnection() {
  try {
    state_->Close();
  } catch (...) {
    // The socket closes with its state once the last send has completed.
  }
}

void DatagramConnection::Close() {
  state_->Close();
}

udp::endpoint DatagramConnection::LocalEndpoint() const {
  return state_->Local();
}

void DatagramConnection::WithOpenSocket(const std::shared_ptr<SharedStateBlock>& state,
                                        const std::function<void(udp::socket::native_handle_type)>& fn) {
  state->WithOpenSocket(fn);
}

void DatagramConnection::SendTo(const std::shared_ptr<SharedStateBlock>& state, const udp::endpoint& to,
                                std::shared_ptr<const std::vector<std::uint8_t>> datagram) {
  state->Send(to, std::move(datagram));
}

}  // namespace rivo
