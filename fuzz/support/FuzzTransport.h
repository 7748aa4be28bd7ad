#pragma once
// What the transport targets share: loggers that format every line and keep none, a clock of
// their own for the keep-alive times, and connected TCP socket pairs on the loopback interface.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <spdlog/logger.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/Clock.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::fuzz {

// A logger with a null sink at the lowest level: every line is formatted, so a line that cannot
// be formatted still shows, and none is written.
std::shared_ptr<spdlog::logger> MakeNullLogger(const std::string& name);

// Puts a null logger in place of the library's default one (the transport logs through it), so
// that a run does not spend its time writing to the console.
void SilenceDefaultLogger();

// A wall clock that starts at a fixed time and moves on by a fixed pattern at every reading, so
// that an input runs the same way every time; restart it per input. Nothing waits on it.
class SteppingClock final : public server::Clock {
 public:
  std::int64_t WallTicks() const override;
  TimePoint Now() const override { return TimePoint{}; }
  bool WaitUntil(std::unique_lock<std::mutex>&, std::condition_variable&, TimePoint,
                 const std::function<bool()>& done) const override {
    return done();
  }
  void Restart() { readings_ = 0; }

 private:
  mutable std::atomic<std::int64_t> readings_{0};
};

// The server core's handler table, behind the server's own session check, as a server builds it
// with its clock.
std::shared_ptr<const rivo::HandlerSystem> ServerHandlers(std::shared_ptr<const server::Clock> clock);

// Connected TCP pairs through one listening socket on 127.0.0.1.
class LoopbackListener {
 public:
  struct Pair {
    boost::asio::ip::tcp::socket client;
    boost::asio::ip::tcp::socket server;  // as accepted: its peer is the client
  };

  explicit LoopbackListener(boost::asio::io_context& io);

  // The client side is bound to `from` first (any address of 127.0.0.0/8), so that the server side
  // sees a peer of that address. Both sockets belong to the listener's I/O context, which runs
  // until both sides are connected: nothing else may be waiting on it then.
  Pair Connect(const boost::asio::ip::address_v4& from = boost::asio::ip::address_v4::loopback());

 private:
  boost::asio::io_context& io_;
  boost::asio::ip::tcp::acceptor acceptor_;
};

// Closes the socket with a reset rather than a FIN: a connection closed that way leaves no
// TIME_WAIT entry behind, and a run makes millions of them.
void AbortSocket(boost::asio::ip::tcp::socket& socket);

}  // namespace vek::fuzz
