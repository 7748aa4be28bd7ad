#pragma once
// The server's one UDP socket. A thread of its own receives the datagrams in batches into buffers
// taken once and hands each to the receive callback, one after another; the datagram clients of
// all connections send through it, from their own threads. A burst costs one wake-up, a steady
// stream one wake-up a millisecond (what came meanwhile is taken at once), and no datagram waits
// for an I/O thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <spdlog/fwd.h>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>

namespace rivo {

// Whether the line of a datagram dropped from this address is written now: nothing when it is
// held back, else how many lines held back before it the line names. Called on the socket's
// receive thread.
using DroppedLineBudget = std::function<std::optional<std::size_t>(const boost::asio::ip::address& from)>;

struct DatagramOptions {
  // Where the socket's warnings and errors go; spdlog's default logger when null.
  std::shared_ptr<spdlog::logger> logger;
  // The budget of the dropped-datagram lines (a server's budget per address and in all). Required:
  // anybody can send what is dropped, and the log must not take every line of a flood.
  DroppedLineBudget dropped_lines{};
};

// The socket and receive thread a connection and every sender share; outlives the connection
// while a sender holds it.
class DatagramSocketState;

class DatagramConnection {
 public:
  // The sender, the receive buffer and the number of bytes received. Runs on the socket's receive
  // thread, one datagram after another; an exception it raises is logged (within the budget of the
  // options' dropped_lines) and the next datagram is received.
  using ReceiveCallback = std::function<void(const boost::asio::ip::udp::endpoint& sender,
                                             std::vector<std::uint8_t>& buffer, std::size_t bytes)>;

  // Takes over the bound socket (out of its I/O context: no I/O thread is woken by its datagrams)
  // and starts its receive thread at once. Raises std::invalid_argument, and closes the socket,
  // when the options give no budget of dropped-datagram lines.
  DatagramConnection(boost::asio::ip::udp::socket socket, ReceiveCallback callback, DatagramOptions options);
  // Closes the socket and joins the receive thread (left to end on its own only when the callback
  // destroys its own connection).
  ~DatagramConnection();
  DatagramConnection(const DatagramConnection&) = delete;
  DatagramConnection& operator=(const DatagramConnection&) = delete;

  // Stops the receive thread (joined, unless this is it: then the socket closes as the thread ends,
  // and the thread is joined by the next Close or the destructor) and closes the socket; the
  // callback is released. Sends fail from then on.
  void Close();

  boost::asio::ip::udp::endpoint LocalEndpoint() const;

  const std::shared_ptr<DatagramSocketState>& State() const { return state_; }

  // Sends one whole datagram from the calling thread; when the socket's buffer is full, the bytes
  // are kept and the receive thread sends them once it has room. Errors are ignored.
  static void SendTo(const std::shared_ptr<DatagramSocketState>& state,
                     const boost::asio::ip::udp::endpoint& to,
                     std::shared_ptr<const std::vector<std::uint8_t>> datagram);

  // Runs fn with the socket's native handle, on the calling thread, while the socket is open and
  // cannot be closed; does nothing once it is closed. For a sender that writes many datagrams in
  // one system call; fn must not wait for long, since a close waits for it.
  static void WithOpenSocket(const std::shared_ptr<DatagramSocketState>& state,
                             const std::function<void(boost::asio::ip::udp::socket::native_handle_type)>& fn);

 private:
  std::shared_ptr<DatagramSocketState> state_;
  std::mutex receiver_mutex_;
  std::thread receiver_;  // guarded by receiver_mutex_
};

}  // namespace rivo
