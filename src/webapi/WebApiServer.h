#pragma once
// The server's own small HTTP API beside the game port, serving the routes it is given on an event
// loop of its own from construction on.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include <spdlog/fwd.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "core/Clock.h"
#include "core/config/WebApiConfig.h"
#include "webapi/WebApiLimits.h"
#include "webapi/WebApiRoutes.h"

namespace vek::server {

class HttpListener;

class WebApiServer {
 public:
  // Binds apiPort on every IPv4 address (0: a port the system picks) and starts serving the routes
  // on a thread of its own. A port that cannot be bound is logged as an error; the rest of the
  // server runs on without the API.
  WebApiServer(const WebApiConfig& webapi, std::shared_ptr<WebApiRoutes> routes,
               std::shared_ptr<spdlog::logger> logger, std::shared_ptr<const Clock> clock);
  // Stops, as Stop does.
  ~WebApiServer();
  WebApiServer(const WebApiServer&) = delete;
  WebApiServer& operator=(const WebApiServer&) = delete;

  // The bound port, or 0 when none could be bound.
  std::uint16_t Port() const { return port_; }
  // For the stop: the requests whose work still waits for a pool are refused (come back later)
  // and their connections closed, and so is every later one that needs a pool; nothing
  // more is asked of a backend for a client the server will not answer. Thread-safe.
  void StopWork();
  // Stops the work, then closes the port and every connection; answers being worked out are
  // dropped. Safe more than once.
  void Stop();

 private:
  // Has the routes see to the requests waiting for a place every little while, on the event loop.
  void LookAtWaits();

  // One thread serves every connection: each request is read, answered and written by it without
  // being handed between threads, and a crowd on the web API leaves the game port's I/O threads
  // alone. Nothing on it blocks; what may (a backend, a disk) goes to a pool, as its route says.
  boost::asio::io_context loop_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running_{
      loop_.get_executor()};
  std::mutex stop_mutex_;
  // Touched on the event loop only.
  boost::asio::steady_timer waits_timer_{loop_};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::shared_ptr<WebApiRoutes> routes_;
  std::shared_ptr<HttpListener> listener_;
  std::uint16_t port_ = 0;
};

}  // namespace vek::server
