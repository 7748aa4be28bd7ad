#pragma once
// What the web API answers: the server information for server lists, the account check, and
// resource downloads by content key. The server information is built on the event loop, as it
// only copies what is in memory; the account check and resources wait on a backend or the
// resource store, so they run on the worker pool in their address's fair turn, within the web API's
// bound on what it may have there (PoolWorkBound).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>

#include "core/Clock.h"
#include "core/AddressLogBudget.h"
#include "core/ClientLogRoads.h"
#include "core/config/AuthConfig.h"
#include "core/config/MultiplayerConfig.h"
#include "core/config/VerificationConfig.h"
#include "login/FailedAttemptLimiter.h"
#include "webapi/IHttpHandler.h"
#include "webapi/PoolWorkBound.h"

namespace gpauth {
class IAuthService;
}  // namespace gpauth

namespace rivo {
class FairWorkPool;
}  // namespace rivo

namespace vek::server {

class NetworkService;

// A request body holds a user name and a password; anything longer is not an account check.
inline constexpr std::size_t kMaxWebApiRequestBody = 4096;
// Request-controlled text in a log line is cut to this many bytes.
inline constexpr std::size_t kMaxLoggedRequestText = 128;
// Unknown-resource lines a second from one address: anybody can repeat the request.
inline constexpr std::size_t kUnknownResourceLogsPerSecond = kUnknownResourceLogRoad.per_address;

class WebApiRoutes final : public IHttpHandler, public std::enable_shared_from_this<WebApiRoutes> {
 public:
  // The contents of the resource with this exact key, or nothing. Required.
  using ResourceLookup =
      std::function<std::shared_ptr<const std::vector<std::uint8_t>>(std::string_view key)>;

  WebApiRoutes(const AuthConfig& auth, const MultiplayerConfig& multiplayer,
               const VerificationConfig& verification, std::shared_ptr<NetworkService> network,
               std::shared_ptr<gpauth::IAuthService> auth_service,
               std::shared_ptr<FailedAttemptLimiter> failed_sign_ins, ResourceLookup resources,
               std::shared_ptr<rivo::FairWorkPool> workers, std::shared_ptr<rivo::FairWorkPool> backend_waits,
               std::shared_ptr<spdlog::logger> logger,
               std::shared_ptr<const Clock> clock);

  void Handle(HttpRequest request, const boost::asio::ip::address& peer, HttpAnswer answer) override;
  // For the stop: the work still waiting for the pool is refused, and so is every later request
  // that would need it. Thread-safe; safe more than once.
  void StopWork();

 private:
  // Runs work on the worker pool in the peer's turn. Beyond the bound on the web API's pool work,
  // and once the work has stopped, the client is told at once to come back later.
  void OnWorkers(rivo::FairWorkPool& pool, const boost::asio::ip::address& peer, const HttpAnswer& answer,
                 std::function<HttpResponse()> work);
  HttpResponse ServerInfo() const;
  HttpResponse CheckAuth(const HttpRequest& request, const std::string& address);
  HttpResponse Resource(const std::string& key, const std::string& address);

  const AuthConfig auth_config_;
  const MultiplayerConfig multiplayer_config_;
  const VerificationConfig verification_config_;
  const std::shared_ptr<NetworkService> network_;
  const std::shared_ptr<gpauth::IAuthService> auth_service_;
  const std::shared_ptr<FailedAttemptLimiter> failed_sign_ins_;
  const ResourceLookup resources_;
  const std::shared_ptr<rivo::FairWorkPool> workers_;
  // Where the account check waits on the authentication backend.
  const std::shared_ptr<rivo::FairWorkPool> backend_waits_;
  const std::shared_ptr<PoolWorkBound> pool_work_;
  const std::shared_ptr<spdlog::logger> logger_;
  const std::shared_ptr<const Clock> clock_;
  // Anybody can repeat these requests: each road's lines have a budget per address and in all.
  const std::shared_ptr<AddressLogBudget> resource_lines_;
  const std::shared_ptr<AddressLogBudget> unknown_resource_lines_;
  const std::shared_ptr<AddressLogBudget> failed_check_lines_;
};

}  // namespace vek::server
