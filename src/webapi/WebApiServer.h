#pragma once
// The server's own small HTTP API beside the game port: server information for server lists, an
// account check against the authentication backend, and resource download by content key. It
// serves on an event loop of its own from construction on, and runs the work that waits on a
// backend or a file on the worker pool.
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include <spdlog/logger.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "core/Clock.h"
#include "core/config/AuthConfig.h"
#include "core/config/MultiplayerConfig.h"
#include "core/config/VerificationConfig.h"
#include "core/config/WebApiConfig.h"
#include "login/FailedAttemptLimiter.h"
#include "webapi/WebApiLimits.h"
#include "webapi/WebApiRoutes.h"

namespace vek::server {

class HttpListener;

class WebApiServer {
 public:
  using ResourceLookup = WebApiRoutes::ResourceLookup;

  // Binds apiPort on every IPv4 address (0: a port the system picks) and starts serving it on a
  // thread of its own.
  // A port that cannot be bound is logged as an error; the rest of the server runs on without the
  // API. The account check counts its attempts in failed_sign_ins, which the game port's sign-in
  // shares. Resources run on workers; the account check, which waits on the authentication
  // backend, on backend_waits (on workers when it is empty).
  WebApiServer(const AuthConfig& auth, const MultiplayerConfig& multiplayer, const WebApiConfig& webapi,
               const VerificationConfig& verification, std::shared_ptr<NetworkService> network,
               std::shared_ptr<gpauth::IAuthService> auth_service,
               std::shared_ptr<FailedAttemptLimiter> failed_sign_ins, ResourceLookup resources,
               std::shared_ptr<rivo::FairWorkPool> workers, std::shared_ptr<rivo::FairWorkPool> backend_waits,
               std::shared_ptr<spdlog::logger> logger,
               std::shared_ptr<const Clock> clock);
  // Stops, as Stop does.
  ~WebApiServer();
  WebApiServer(const WebApiServer&) = delete;
  WebApiServer& operator=(const WebApiServer&) = delete;

  // The bound port, or 0 when none could be bound.
  std::uint16_t Port() const { return port_; }
  // For the stop: the requests whose work still waits for the worker pool are refused (come back
  // later) and their connections closed, and so is every later one that needs the pool; nothing
  // more is asked of a backend for a client the server will not answer. Thread-safe.
  void StopWork();
  // Stops the work, then closes the port and every connection; answers being worked out are
  // dropped. Safe more than once.
  void Stop();

 private:
  // One thread serves every connection: each request is read, answered and written by it without
  // being handed between threads, and a crowd on the web API leaves the game port's I/O threads
  // alone. Nothing on it blocks; what may (a backend, a disk) goes to the worker pool.
  boost::asio::io_context loop_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running_{loop_.get_executor()};
  std::mutex stop_mutex_;
  std::thread thread_;
  std::shared_ptr<WebApiRoutes> routes_;
  std::shared_ptr<HttpListener> listener_;
  std::uint16_t port_ = 0;
};

}  // namespace vek::server
