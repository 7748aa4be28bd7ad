#include "wire/rivo/DatagramConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "wire/HeldBackNote.h"
#include "wire/rivo/TransportLimits.h"

namespace rivo {

namespace asio = boost::asio;
using asio::ip::udp;
using boost::system::error_code;

// The socket is taken out of the I/O context's reactor, which would otherwise wake an I/O thread
// for every datagram that arrives. Receiving runs on a thread of its own, which takes the waiting
// datagrams in batches (recvmmsg) and hands each to the callback at once: a datagram costs no
// wake-up of an I/O thread and no hand-off. Sends go straight to the socket from the sending
// thread; a send that finds the socket's buffer full is queued (up to a bound) for the receive
// thread, which writes it once the socket has room.
class DatagramSocketState : public std::enable_shared_from_this<DatagramSocketState> {
 public:
  DatagramSocketState(udp::socket socket, DatagramConnection::ReceiveCallback callback,
                      DatagramOptions options)
      : logger_(options.logger ? std::move(options.logger) : spdlog::default_logger()),
        dropped_lines_(std::move(options.dropped_lines)),
        callback_(std::move(callback)) {
    // Checked before the socket is taken over: a refused construction leaves nothing open.
    if (!dropped_lines_)
      throw std::invalid_argument("rivo::DatagramConnection needs a budget of dropped-datagram lines");
    error_code ec;
    local_ = socket.local_endpoint(ec);
    // Taken out of the reactor (a plain close would leave the socket registered while a copy of
    // its handle lives, and a dead registration would keep waking the I/O threads).
    native_ = socket.release(ec);
    if (ec) throw std::system_error(ec.value(), std::system_category(), "release");
    WidenBuffers();
    // Draining takes what is there and never waits; the waiting is done by poll.
    const int flags = ::fcntl(native_, F_GETFL);
    ::fcntl(native_, F_SETFL, flags | O_NONBLOCK);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) {
      const int error = errno;
      ::close(native_);
      throw std::system_error(error, std::generic_category(), "eventfd");
    }
  }

  ~DatagramSocketState() {
    CloseSocket();
    ::close(wake_);
  }

  DatagramSocketState(const DatagramSocketState&) = delete;
  DatagramSocketState& operator=(const DatagramSocketState&) = delete;

  // Ends the receive loop: it checks the flag before each datagram and each wait.
  void RequestStop() {
    stopping_.store(true, std::memory_order_release);
    Wake();
  }

  // Closes the socket once the receive loop has ended (or from the loop as it ends).
  void CloseSocket() {
    std::unique_lock guard(native_mutex_);
    if (closed_) return;
    closed_ = true;
    if (::close(native_) != 0) {
      logger_->warn("rivo::DatagramConnection => Closing the socket failed: close: {}",
                    std::system_category().message(errno));
    }
    std::lock_guard pending(pending_mutex_);
    pending_.clear();
  }

  // The socket takes a datagram at once unless its buffer is full; only then is it queued for the
  // receive thread, which sends it when the socket has room.
  void Send(const udp::endpoint& to, std::shared_ptr<const std::vector<std::uint8_t>> datagram) {
    std::shared_lock guard(native_mutex_);
    if (closed_) return;
    // Queued datagrams go first: a peer's datagrams keep their order.
    if (!has_pending_.load(std::memory_order_acquire)) {
      const ssize_t sent = ::sendto(native_, datagram->data(), datagram->size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                                    to.data(), static_cast<socklen_t>(to.size()));
      if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return;  // sent, or failed
    }
    {
      std::lock_guard pending(pending_mutex_);
      if (pending_.size() >= kMaxQueuedDatagramSends) return;  // lost, as on a full network
      pending_.push_back({to, std::move(datagram)});
      has_pending_.store(true, std::memory_order_release);
    }
    Wake();
  }

  const udp::endpoint& Local() const { return local_; }

  void WithOpenSocket(const std::function<void(udp::socket::native_handle_type)>& fn) {
    std::shared_lock guard(native_mutex_);
    if (!closed_) fn(native_);
  }

  // The receive thread's body: until stopped, takes what the socket holds, up to a batch a call,
  // sends what waits for room, and waits in poll when there is nothing to do.
  void ReceiveLoop() noexcept {
    try {
      Batch batch;
      pollfd ready[2] = {{native_, POLLIN, 0}, {wake_, POLLIN, 0}};
      while (!Stopping()) {
        batch.Prepare();
        const int n = ::recvmmsg(native_, batch.headers.data(), kDatagramReceiveBatch, MSG_DONTWAIT, nullptr);
        if (n > 0) {
          for (int i = 0; i < n && !Stopping(); ++i) Handle(batch, static_cast<std::size_t>(i));
          // A short batch emptied the socket: wait rather than ask again.
          if (static_cast<std::size_t>(n) == kDatagramReceiveBatch) continue;
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
          // An ICMP answer to an earlier send, an interrupted call: not the next datagram's business.
          if (errno == EBADF || errno == ENOTSOCK) break;
          continue;
        }
        const bool waiting_sends = SendPending();
        // Datagrams are coming in: the next ones gather on the socket, unwatched, while only a stop
        // or a send that waits for room can end the wait. Once a gathering brought nothing, the
        // socket is watched again and its next datagram wakes the thread.
        const bool gather = n > 0;
        ready[0].events = static_cast<short>((gather ? 0 : POLLIN) | (waiting_sends ? POLLOUT : 0));
        if (::poll(ready, 2, gather ? kDatagramGatherMilliseconds : -1) < 0 && errno != EINTR) break;
        if (ready[1].revents & POLLIN) {
          std::uint64_t count = 0;
          [[maybe_unused]] const auto read = ::read(wake_, &count, sizeof count);
        }
      }
    } catch (const std::exception& e) {
      logger_->error("rivo::DatagramConnection => Receiving stopped: {}", e.what());
    } catch (...) {
      logger_->error("rivo::DatagramConnection => Receiving stopped");
    }
    Stop();
    // Closed by its own callback: nobody joins this thread, so it closes the socket itself.
    if (Stopping()) CloseSocket();
  }

 private:
  // The receive thread's buffers, taken once: one whole largest datagram per slot.
  struct Batch {
    std::vector<std::vector<std::uint8_t>> bytes;
    std::vector<sockaddr_storage> peers;
    std::vector<iovec> parts;
    std::vector<mmsghdr> headers;

    Batch()
        : bytes(kDatagramReceiveBatch, std::vector<std::uint8_t>(kDatagramReceiveSize, 0)),
          peers(kDatagramReceiveBatch),
          parts(kDatagramReceiveBatch),
          headers(kDatagramReceiveBatch) {}

    // recvmmsg writes the sizes of each header back: they are set again before each call.
    void Prepare() {
      for (std::size_t i = 0; i < kDatagramReceiveBatch; ++i) {
        parts[i] = {bytes[i].data(), bytes[i].size()};
        msghdr& header = headers[i].msg_hdr;
        header = {};
        header.msg_name = &peers[i];
        header.msg_namelen = sizeof(sockaddr_storage);
        header.msg_iov = &parts[i];
        header.msg_iovlen = 1;
      }
    }
  };

  bool Stopping() const { return stopping_.load(std::memory_order_acquire); }

  // Room for bursts both ways: as much as asked where the system allows it, else its maximum. A
  // socket that keeps the system's default still works, only loses more in a burst.
  void WidenBuffers() {
    for (const auto& [option, forced] :
         {std::pair{SO_RCVBUF, SO_RCVBUFFORCE}, std::pair{SO_SNDBUF, SO_SNDBUFFORCE}}) {
      if (::setsockopt(native_, SOL_SOCKET, forced, &kDatagramSocketBuffer, sizeof kDatagramSocketBuffer) !=
          0) {
        ::setsockopt(native_, SOL_SOCKET, option, &kDatagramSocketBuffer, sizeof kDatagramSocketBuffer);
      }
    }
  }

  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
  }

  // Sends the queued datagrams while the socket takes them; whether some still wait for room.
  bool SendPending() {
    if (!has_pending_.load(std::memory_order_acquire)) return false;
    std::shared_lock guard(native_mutex_);
    std::lock_guard pending(pending_mutex_);
    while (!pending_.empty() && !closed_) {
      const auto& [to, datagram] = pending_.front();
      const ssize_t sent = ::sendto(native_, datagram->data(), datagram->size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                                    to.data(), static_cast<socklen_t>(to.size()));
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      pending_.pop_front();
    }
    pending_.clear();
    has_pending_.store(false, std::memory_order_release);
    return false;
  }

  void Handle(Batch& batch, std::size_t i) {
    if (!callback_) return;
    const msghdr& header = batch.headers[i].msg_hdr;
    udp::endpoint sender;
    if (header.msg_namelen > sender.capacity()) return;
    std::memcpy(sender.data(), &batch.peers[i], header.msg_namelen);
    sender.resize(header.msg_namelen);
    try {
      callback_(sender, batch.bytes[i], batch.headers[i].msg_len);
    } catch (const std::exception& e) {
      LogDropped(sender, e.what());
    } catch (...) {
      LogDropped(sender, nullptr);
    }
  }

  // Within the budget of dropped lines; the first line written names those held back before it.
  void LogDropped(const udp::endpoint& sender, const char* why) {
    const std::optional<std::size_t> held_back = dropped_lines_(sender.address());
    if (!held_back) return;
    const std::string reason = why ? fmt::format(": {}", why) : std::string();
    logger_->warn("rivo::DatagramConnection => Datagram from {}:{} dropped{}{}", sender.address().to_string(),
                  sender.port(), reason, vek::HeldBackNote(*held_back));
  }

  // Receiving is over: release the callback and whatever it holds.
  void Stop() noexcept { DatagramConnection::ReceiveCallback released = std::exchange(callback_, nullptr); }

  int native_ = -1;
  // Held shared by every sender while it uses native_, and exclusively by the close: the handle
  // is never closed (and its number never reused) under a sender. The receive thread reads
  // without it: the socket is closed only once that thread has ended.
  std::shared_mutex native_mutex_;
  bool closed_ = false;  // guarded by native_mutex_
  udp::endpoint local_;
  const std::shared_ptr<spdlog::logger> logger_;
  // Called on the receive thread only.
  const DroppedLineBudget dropped_lines_;
  // Datagrams that found the socket's buffer full, oldest first; guarded by pending_mutex_, which
  // is taken under native_mutex_, never the other way round.
  std::mutex pending_mutex_;
  std::deque<std::pair<udp::endpoint, std::shared_ptr<const std::vector<std::uint8_t>>>> pending_;
  std::atomic<bool> has_pending_{false};
  // Wakes the receive thread's poll: to stop, or to send what waits.
  int wake_ = -1;
  std::atomic<bool> stopping_{false};
  DatagramConnection::ReceiveCallback callback_;
};

DatagramConnection::DatagramConnection(udp::socket socket, ReceiveCallback callback, DatagramOptions options)
    : state_(
          std::make_shared<DatagramSocketState>(std::move(socket), std::move(callback), std::move(options))) {
  receiver_ = std::thread([state = state_] { state->ReceiveLoop(); });
}

DatagramConnection::~DatagramConnection() {
  try {
    Close();
  } catch (...) {
    // The socket closes with its state once the last send has completed.
  }
  // Destroyed by its own callback: a thread cannot join itself. It ends as soon as the callback
  // returns, and is the last holder of the state.
  std::lock_guard lock(receiver_mutex_);
  if (receiver_.joinable()) receiver_.detach();
}

void DatagramConnection::Close() {
  state_->RequestStop();
  std::lock_guard lock(receiver_mutex_);
  // Closed by its own callback: the loop sees the flag before it touches the socket again, and
  // closes it as it ends. The thread is still joined, by the owner as it goes: one left to end on
  // its own would release the state (its logger, its callback) while a process that ends then
  // destroys what they use.
  if (receiver_.joinable() && receiver_.get_id() == std::this_thread::get_id()) return;
  if (receiver_.joinable()) receiver_.join();
  state_->CloseSocket();
}

udp::endpoint DatagramConnection::LocalEndpoint() const {
  return state_->Local();
}

void DatagramConnection::WithOpenSocket(const std::shared_ptr<DatagramSocketState>& state,
                                        const std::function<void(udp::socket::native_handle_type)>& fn) {
  state->WithOpenSocket(fn);
}

void DatagramConnection::SendTo(const std::shared_ptr<DatagramSocketState>& state, const udp::endpoint& to,
                                std::shared_ptr<const std::vector<std::uint8_t>> datagram) {
  state->Send(to, std::move(datagram));
}

}  // namespace rivo
