/*
 * Keeps copies of the four configurations, shares the services it is given, and warns at
 * construction when the resource service is missing.
 */
#include "http/WebApiServer.h"

#include <utility>

namespace vek::server {

WebApiServer::WebApiServer(const AuthConfig& auth, const MultiplayerConfig& multiplayer,
                           const WebApiConfig& webapi, const VerificationConfig& verification,
                           std::shared_ptr<NetworkService> network,
                           std::shared_ptr<gpauth::IAuthService> auth_service,
                           std::shared_ptr<ResourceService> resources, std::shared_ptr<spdlog::logger> logger)
    : auth_config_(auth),
      multiplayer_config_(multiplayer),
      webapi_config_(webapi),
      verification_config_(verification),
      network_(std::move(network)),
      auth_service_(std::move(auth_service)),
      resources_(std::move(resources)),
      logger_(std::move(logger)) {
  // The server is still built without resources; the warning is the only sign that the resource
  // routes cannot work.
  if (!resources_) {
    logger_->warn(
        "WebApiServer: ResourceService unavailable - /vek/api/v1/resources/* endpoints will not work!");
  }
}

}  // namespace vek::server
