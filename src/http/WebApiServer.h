#pragma once
// The server's own small HTTP API (server information, account check, resource download). The
// routes and the listener come with the HTTP services; until then it opens no port.
#include <memory>

#include <spdlog/logger.h>

#include "core/config/AuthConfig.h"
#include "core/config/MultiplayerConfig.h"
#include "core/config/VerificationConfig.h"
#include "core/config/WebApiConfig.h"

namespace gpauth {
class IAuthService;
}  // namespace gpauth

namespace vek::server {

class NetworkService;
class ResourceService;

class WebApiServer {
 public:
  WebApiServer(const AuthConfig& auth, const MultiplayerConfig& multiplayer, const WebApiConfig& webapi,
               const VerificationConfig& verification, std::shared_ptr<NetworkService> network,
               std::shared_ptr<gpauth::IAuthService> auth_service, std::shared_ptr<ResourceService> resources,
               std::shared_ptr<spdlog::logger> logger);
  WebApiServer(const WebApiServer&) = delete;
  WebApiServer& operator=(const WebApiServer&) = delete;

 private:
  AuthConfig auth_config_;
  MultiplayerConfig multiplayer_config_;
  WebApiConfig webapi_config_;
  VerificationConfig verification_config_;
  std::shared_ptr<NetworkService> network_;
  std::shared_ptr<gpauth::IAuthService> auth_service_;
  std::shared_ptr<ResourceService> resources_;
  std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace vek::server
