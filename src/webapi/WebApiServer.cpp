#include "webapi/WebApiServer.h"

#include <utility>

#include "core/OpenFileLimit.h"
#include "webapi/HttpListener.h"

namespace vek::server {

WebApiServer::WebApiServer(const AuthConfig& auth, const MultiplayerConfig& multiplayer,
                           const WebApiConfig& webapi, const VerificationConfig& verification,
                           std::shared_ptr<NetworkService> network,
                           std::shared_ptr<gpauth::IAuthService> auth_service,
                           std::shared_ptr<FailedAttemptLimiter> failed_sign_ins, ResourceLookup resources,
                           std::shared_ptr<rivo::FairWorkPool> workers,
                           std::shared_ptr<rivo::FairWorkPool> backend_waits,
                           std::shared_ptr<spdlog::logger> logger, std::shared_ptr<const Clock> clock) {
  auto routes = std::make_shared<WebApiRoutes>(auth, multiplayer, verification, std::move(network),
                                               std::move(auth_service), std::move(failed_sign_ins),
                                               std::move(resources), std::move(workers),
                                               std::move(backend_waits), logger, clock);
  auto listener = std::make_shared<HttpListener>(loop_.get_executor(), std::move(routes), CurrentOpenFileLimit(),
                                                 logger, std::move(clock));
  if (!listener->Listen(webapi.apiPort)) {
    logger->error("WebApiServer: Could not bind the web API to port {}; the web API is unavailable",
                  webapi.apiPort);
    return;
  }
  port_ = listener->Port();
  listener->Start();
  listener_ = std::move(listener);
  thread_ = std::thread([this] { loop_.run(); });
}

WebApiServer::~WebApiServer() {
  Stop();
}

void WebApiServer::Stop() {
  std::lock_guard lock(stop_mutex_);
  if (listener_) listener_->Stop();
  // The connections' last handlers are not run: their sessions close with the loop.
  loop_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace vek::server
