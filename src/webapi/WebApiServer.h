#pragma once
// The server's own small HTTP API beside the game port: server information for server lists, an
// account check against the authentication backend, and resource download by content key. It
// listens on its own thread from construction on and answers on the HTTP library's pool.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <spdlog/logger.h>

#include "core/Clock.h"
#include "core/config/AuthConfig.h"
#include "core/config/MultiplayerConfig.h"
#include "core/config/VerificationConfig.h"
#include "core/config/WebApiConfig.h"
#include "core/LogLineBudget.h"
#include "http/FailedAttemptLimiter.h"

namespace gpauth {
class IAuthService;
}  // namespace gpauth

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace vek::server {

class NetworkService;
class GuardedHttpServer;

// A request body holds a user name and a password; anything longer is not an account check.
inline constexpr std::size_t kMaxWebApiRequestBody = 4096;
// Request-controlled text in a log line is cut to this many bytes.
inline constexpr std::size_t kMaxLoggedRequestText = 128;
// Unknown-resource lines a second, as for dropped datagrams: anybody can repeat the request.
inline constexpr std::size_t kUnknownResourceLogsPerSecond = 10;

class WebApiServer {
 public:
  // The contents of the resource with this exact key, or nothing. Empty: no resource route.
  using ResourceLookup =
      std::function<std::shared_ptr<const std::vector<std::uint8_t>>(std::string_view key)>;

  // Binds apiPort on every IPv4 address (0: a port the system picks) and starts listening. A port
  // that cannot be bound is logged as an error; the rest of the server runs on without the API.
  // The account check counts its attempts in failed_sign_ins, which the game port's sign-in shares.
  WebApiServer(const AuthConfig& auth, const MultiplayerConfig& multiplayer, const WebApiConfig& webapi,
               const VerificationConfig& verification, std::shared_ptr<NetworkService> network,
               std::shared_ptr<gpauth::IAuthService> auth_service,
               std::shared_ptr<FailedAttemptLimiter> failed_sign_ins, ResourceLookup resources,
               std::shared_ptr<spdlog::logger> logger,
               std::shared_ptr<const Clock> clock = SystemClock::Shared());
  // Stops, as Stop does.
  ~WebApiServer();
  WebApiServer(const WebApiServer&) = delete;
  WebApiServer& operator=(const WebApiServer&) = delete;

  // The bound port, or 0 when none could be bound.
  std::uint16_t Port() const { return port_; }
  // Closes the port and joins the listener; requests in progress finish. Safe more than once.
  void Stop();

 private:
  void HandleServerInfo(httplib::Response& response) const;
  void HandleCheckAuth(const httplib::Request& request, httplib::Response& response);
  void HandleResource(const httplib::Request& request, httplib::Response& response);

  const AuthConfig auth_config_;
  const MultiplayerConfig multiplayer_config_;
  const WebApiConfig webapi_config_;
  const VerificationConfig verification_config_;
  const std::shared_ptr<NetworkService> network_;
  const std::shared_ptr<gpauth::IAuthService> auth_service_;
  const ResourceLookup resources_;
  const std::shared_ptr<spdlog::logger> logger_;
  const std::shared_ptr<const Clock> clock_;
  const std::shared_ptr<FailedAttemptLimiter> failed_sign_ins_;
  LogLineBudget unknown_resource_lines_;
  std::unique_ptr<GuardedHttpServer> server_;
  std::uint16_t port_ = 0;
  // Set by the listener when its accept loop has returned.
  std::atomic<bool> listen_ended_{false};
  std::thread listener_;
};

}  // namespace vek::server
