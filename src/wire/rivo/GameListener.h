#pragma once
// The game port of one server: a TCP acceptor and the one UDP socket on the same address and port.
// The accept loop hands every accepted socket to the server; each datagram is routed to its
// connection through the registry and dispatched by the server's handler table. The server and
// the test server both run this one listener.
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include <spdlog/fwd.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "wire/rivo/ConnectionRegistry.h"
#include "wire/rivo/DatagramConnection.h"
#include "wire/rivo/HandlerSystem.h"

namespace rivo {

struct ListenerOptions {
  std::string address = "0.0.0.0";
  // 0: the system picks a port that is free for both TCP and UDP (tests).
  std::uint16_t port = 0;
  // Transport warnings (dropped datagrams); null: the library's default logger.
  std::shared_ptr<spdlog::logger> logger;
  // The budget of the dropped-datagram lines; required (DatagramOptions).
  DroppedLineBudget dropped_lines;
};

class GameListener {
 public:
  struct Callbacks {
    // An accepted socket, on the thread that runs the accept loop.
    std::function<void(boost::asio::ip::tcp::socket)> on_accept;
    // A failed accept; the loop goes on.
    std::function<void(const boost::system::error_code&)> on_accept_error;
    // A datagram reached the handler of this connection (on the UDP socket's receive thread, one at
    // a time).
    std::function<void(DualConnection&)> on_datagram_handled;
    // A datagram could not be handled (too short, a handler raised); it is dropped and logged.
    std::function<void(const std::exception&)> on_datagram_error;
  };

  // Opens the acceptor (address reuse on, the system's largest backlog) and the UDP socket, which
  // starts receiving at once. Raises the socket library's error, whose text names the step
  // ("open", "set_option", "bind", "listen").
  GameListener(boost::asio::io_context& io, const ListenerOptions& options, const HandlerSystem& handlers,
               ConnectionRegistry& connections, Callbacks callbacks);
  // Stops accepting and closes both sockets.
  ~GameListener();
  GameListener(const GameListener&) = delete;
  GameListener& operator=(const GameListener&) = delete;

  // The bound port, the same for TCP and UDP.
  std::uint16_t Port() const { return port_; }

  // Accepts until Stop, blocking the calling thread.
  void AcceptLoop();
  // Ends the accept loop from another thread and closes the sockets; safe to call more than once.
  void Stop();

 private:
  void OpenOn(const boost::asio::ip::address& address, std::uint16_t port,
              boost::asio::ip::udp::socket& udp_socket);
  class DatagramRouter;

  boost::asio::io_context& io_;
  Callbacks callbacks_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  // Shared with the UDP socket's receive callback, which may still run on its thread while the
  // listener goes: it outlives the listener and drops the datagrams that come after a stop.
  std::shared_ptr<DatagramRouter> router_;
  std::unique_ptr<DatagramConnection> udp_;
  // Written by the stop, so that the accept loop's poll wakes.
  int wake_ = -1;
  std::atomic<bool> stopping_{false};
};

}  // namespace rivo
