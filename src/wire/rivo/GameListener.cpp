#include "wire/rivo/GameListener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <span>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <boost/asio/ip/udp.hpp>
#include <boost/system/system_error.hpp>

#include "wire/rivo/DatagramRouting.h"

namespace rivo {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using boost::system::error_code;

namespace {
// With port 0 the system picks a free TCP port, whose UDP side another program may hold: try again.
constexpr int kFreePortAttempts = 50;
}  // namespace

// Routes each datagram of the UDP socket to its connection's handler. The handler table and the
// registry belong to the server, which keeps them until its I/O threads have stopped.
class GameListener::DatagramRouter {
 public:
  DatagramRouter(const HandlerSystem& handlers, ConnectionRegistry& connections, Callbacks callbacks)
      : handlers_(handlers), connections_(connections), callbacks_(std::move(callbacks)) {}

  void Open(std::shared_ptr<DatagramSocketState> socket) {
    std::lock_guard lock(mutex_);
    socket_ = std::move(socket);
  }
  void Stop() {
    std::lock_guard lock(mutex_);
    socket_.reset();
  }

  void OnDatagram(const udp::endpoint& sender, std::vector<std::uint8_t>& buffer, std::size_t bytes) {
    std::shared_ptr<DatagramSocketState> socket;
    {
      std::lock_guard lock(mutex_);
      socket = socket_;
    }
    if (!socket) return;
    std::shared_ptr<DualConnection> connection;
    try {
      connection = HandleDatagram(connections_, handlers_, socket, sender,
                                  std::span<const std::uint8_t>(buffer.data(), bytes));
    } catch (const std::exception& error) {
      if (callbacks_.on_datagram_error) callbacks_.on_datagram_error(error);
      throw;  // the receive loop logs it and goes on with the next datagram
    }
    if (connection && callbacks_.on_datagram_handled) callbacks_.on_datagram_handled(*connection);
  }

 private:
  const HandlerSystem& handlers_;
  ConnectionRegistry& connections_;
  const Callbacks callbacks_;
  std::mutex mutex_;
  // Set while the listener routes datagrams; guarded by mutex_.
  std::shared_ptr<DatagramSocketState> socket_;
};

GameListener::GameListener(asio::io_context& io, const ListenerOptions& options,
                           const HandlerSystem& handlers, ConnectionRegistry& connections,
                           Callbacks callbacks)
    : io_(io), callbacks_(std::move(callbacks)), acceptor_(io) {
  const auto address = asio::ip::make_address(options.address);
  udp::socket udp_socket(io_);
  for (int attempt = 1;; ++attempt) {
    try {
      OpenOn(address, options.port, udp_socket);
      break;
    } catch (const boost::system::system_error&) {
      boost::system::error_code ignored;
      udp_socket.close(ignored);
      acceptor_.close(ignored);
      if (options.port != 0 || attempt == kFreePortAttempts) throw;
    }
  }
  router_ = std::make_shared<DatagramRouter>(handlers, connections, callbacks_);
  udp_ = std::make_unique<DatagramConnection>(
      std::move(udp_socket),
      [router = router_](const udp::endpoint& sender, std::vector<std::uint8_t>& buffer, std::size_t bytes) {
        router->OnDatagram(sender, buffer, bytes);
      },
      DatagramOptions{.logger = options.logger, .dropped_lines = options.dropped_lines});
  router_->Open(udp_->State());
  // Last: a failure here closes the sockets opened above as the listener's members go.
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "game port: eventfd");
}

// Each step raises the socket library's error, its text naming the port, the side of it (a port
// may be taken for TCP only, or for UDP only) and the step, so that an owner knows which to free.
void GameListener::OpenOn(const asio::ip::address& address, std::uint16_t port, udp::socket& udp_socket) {
  boost::system::error_code error;
  const auto check = [&](const char* side, std::uint16_t number, const char* step) {
    if (error)
      throw boost::system::system_error(error, fmt::format("game {} port {}: {}", side, number, step));
  };
  acceptor_.open(address.is_v4() ? tcp::v4() : tcp::v6(), error);
  check("TCP", port, "open");
  acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
  check("TCP", port, "set_option");
  acceptor_.bind(tcp::endpoint(address, port), error);
  check("TCP", port, "bind");
  acceptor_.listen(asio::socket_base::max_listen_connections, error);
  check("TCP", port, "listen");
  // The loop waits in poll, where the stop can wake it; an accept never waits.
  acceptor_.non_blocking(true, error);
  check("TCP", port, "non_blocking");
  port_ = acceptor_.local_endpoint(error).port();
  check("TCP", port, "local_endpoint");
  udp_socket.open(address.is_v4() ? udp::v4() : udp::v6(), error);
  check("UDP", port_, "open");
  udp_socket.bind(udp::endpoint(address, port_), error);
  check("UDP", port_, "bind");
}

GameListener::~GameListener() {
  Stop();
  ::close(wake_);
}

void GameListener::AcceptLoop() {
  while (!stopping_) {
    pollfd ready[2] = {{acceptor_.native_handle(), POLLIN, 0}, {wake_, POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      if (callbacks_.on_accept_error)
        callbacks_.on_accept_error(error_code(errno, boost::system::system_category()));
      continue;
    }
    if (stopping_ || (ready[1].revents & POLLIN) != 0) break;
    tcp::socket socket(io_);
    error_code error;
    acceptor_.accept(socket, error);
    if (stopping_) break;
    // Nothing to take after all (the client reset it before it was taken): nothing to report.
    if (error == asio::error::would_block || error == asio::error::try_again) continue;
    if (error) {
      if (callbacks_.on_accept_error) callbacks_.on_accept_error(error);
      continue;
    }
    if (callbacks_.on_accept) callbacks_.on_accept(std::move(socket));
  }
}

// The loop is woken without the network, as the datagram socket's thread is: a connection of its
// own to the port cannot be made with the loopback down, a firewall dropping it, or no descriptor
// left, and the stop would then wait for the next client.
void GameListener::Stop() {
  if (stopping_.exchange(true)) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
  if (router_) router_->Stop();
  if (udp_) udp_->Close();
}

}  // namespace rivo
