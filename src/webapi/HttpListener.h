#pragma once
// The web API's listening port on its event loop. Connections are bounded as they are
// accepted (per address and in all, see HttpConnectionTable), and while the process comes within
// its descriptor reserve the port stops accepting, so new connections wait in the kernel's backlog
// and the game port still finds descriptors for its players.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include <spdlog/fwd.h>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/Clock.h"
#include "webapi/HttpConnectionTable.h"
#include "webapi/IHttpHandler.h"
#include "wire/RefusalReporter.h"
#include "wire/ReportLimiter.h"

namespace vek::server {

class HttpSession;

class HttpListener : public std::enable_shared_from_this<HttpListener> {
 public:
  // descriptor_limit is the process's open-files limit; the connections in all are bounded below
  // it as well as by their own bound.
  HttpListener(boost::asio::any_io_executor io, std::shared_ptr<IHttpHandler> handler,
               std::size_t descriptor_limit, std::shared_ptr<spdlog::logger> logger,
               std::shared_ptr<const Clock> clock);

  // Binds port on every IPv4 address (0: a port the system picks) and listens; false when the
  // port cannot be had.
  bool Listen(std::uint16_t port);
  std::uint16_t Port() const { return port_; }
  // Begins accepting.
  void Start();
  // Closes the port and every connection. Thread-safe; safe more than once.
  void Stop();

 private:
  void Accept();
  void OnAccepted(const boost::system::error_code& error, boost::asio::ip::tcp::socket socket);
  // Enters the connection in the table; its session when admitted, to be started.
  std::shared_ptr<HttpSession> Admit(boost::asio::ip::tcp::socket socket);
  // Whether the process holds few enough descriptors to take another connection.
  bool DescriptorsToSpare();
  void WaitForDescriptors();
  enum class Refusal { AddressFull, Full, Displaced };
  // One count for each kind of refusal, the three told in one line.
  using RefusalCounts = RefusalReporter<3>;
  void Count(Refusal refusal);

  boost::asio::any_io_executor io_;
  const std::shared_ptr<IHttpHandler> handler_;
  const std::shared_ptr<spdlog::logger> logger_;
  const std::shared_ptr<const Clock> clock_;
  // Descriptors the process may hold before the web API stops accepting.
  const std::size_t descriptor_ceiling_;
  const std::shared_ptr<HttpConnectionTable> table_;
  std::uint16_t port_ = 0;

  // Guards the acceptor and the timer, which are used from the event loop and by Stop.
  std::mutex mutex_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer descriptor_wait_;
  bool stopped_ = false;
  // Accepts since descriptors were last counted; touched by the accept chain only.
  std::size_t accepts_since_count_ = 0;

  // Guards the counts of the refusals line and when the descriptor shortage was last told.
  std::mutex refusals_mutex_;
  RefusalCounts refusals_;
  ReportLimiter descriptor_line_;
};

}  // namespace vek::server
