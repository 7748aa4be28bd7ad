#pragma once
// What the web API answers: the server information for server lists, the account check, and
// resource downloads by content key. Where each runs is said by its row in WebApiRouteTable.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/fwd.h>

#include "core/AddressLogBudget.h"
#include "core/ClientLogRoads.h"
#include "core/Clock.h"
#include "core/config/AuthConfig.h"
#include "core/config/MultiplayerConfig.h"
#include "core/config/VerificationConfig.h"
#include "login/FailedAttemptLimiter.h"
#include "webapi/IHttpHandler.h"
#include "webapi/WebApiLimits.h"

namespace gpauth {
class IAuthService;
}  // namespace gpauth

namespace vek::server {

class NetworkService;

class WebApiHandlers {
 public:
  // The contents of the resource with this exact key, or nothing. Required.
  using ResourceLookup =
      std::function<std::shared_ptr<const std::vector<std::uint8_t>>(std::string_view key)>;

  // The account check counts its attempts in failed_sign_ins, which the game port's sign-in shares.
  WebApiHandlers(const AuthConfig& auth, const MultiplayerConfig& multiplayer,
                 const VerificationConfig& verification, std::shared_ptr<NetworkService> network,
                 std::shared_ptr<gpauth::IAuthService> auth_service,
                 std::shared_ptr<FailedAttemptLimiter> failed_sign_ins, ResourceLookup resources,
                 std::shared_ptr<spdlog::logger> logger, std::shared_ptr<const Clock> clock);

  // Thread-safe, each of them.
  HttpResponse ServerInfo() const;
  HttpResponse CheckAuth(const HttpRequest& request, const std::string& address) const;
  HttpResponse Resource(const std::string& key, const std::string& address) const;

 private:
  const AuthConfig auth_config_;
  const MultiplayerConfig multiplayer_config_;
  const VerificationConfig verification_config_;
  const std::shared_ptr<NetworkService> network_;
  const std::shared_ptr<gpauth::IAuthService> auth_service_;
  const std::shared_ptr<FailedAttemptLimiter> failed_sign_ins_;
  const ResourceLookup resources_;
  const std::shared_ptr<spdlog::logger> logger_;
  const std::shared_ptr<const Clock> clock_;
  // Anybody can repeat these requests: each road's lines have a budget per address and in all.
  const std::shared_ptr<AddressLogBudget> resource_lines_;
  const std::shared_ptr<AddressLogBudget> unknown_resource_lines_;
  const std::shared_ptr<AddressLogBudget> failed_check_lines_;
};

}  // namespace vek::server
