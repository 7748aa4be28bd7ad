#include "webapi/WebApiServer.h"

#include <chrono>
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
  routes_ = std::make_shared<WebApiRoutes>(auth, multiplayer, verification, std::move(network),
                                            std::move(auth_service), std::move(failed_sign_ins),
                                            std::move(resources), std::move(workers),
                                            std::move(backend_waits), logger, clock);
  auto listener = std::make_shared<HttpListener>(loop_.get_executor(), routes_, CurrentOpenFileLimit(), logger,
                                                 std::move(clock));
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

void WebApiServer::StopWork() {
  if (routes_) routes_->StopWork();
}

void WebApiServer::Stop() {
  std::lock_guard lock(stop_mutex_);
  StopWork();
  if (listener_) listener_->Stop();
  // The refusals and closes just handed to the connections are let through, so that no client is
  // left on a connection that nobody serves any more; the loop ends once they are done.
  keep_running_.reset();
  const auto deadline = std::chrono::steady_clock::now() + kWebApiStopDrain;
  while (thread_.joinable() && !loop_.stopped() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kWebApiStopPoll);
  }
  // A connection that has not ended by then closes with the loop.
  loop_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace vek::server
