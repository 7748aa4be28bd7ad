#include "webapi/WebApiServer.h"

#include <chrono>
#include <stdexcept>
#include <utility>

#include <spdlog/logger.h>
#include <boost/asio/post.hpp>

#include "core/OpenFileLimit.h"
#include "webapi/HttpListener.h"

namespace vek::server {

WebApiServer::WebApiServer(const WebApiConfig& webapi, std::shared_ptr<WebApiRoutes> routes,
                           std::shared_ptr<spdlog::logger> logger, std::shared_ptr<const Clock> clock)
    : routes_(std::move(routes)) {
  if (!routes_) throw std::invalid_argument("WebApiServer: the web API needs its routes");
  auto listener = std::make_shared<HttpListener>(loop_.get_executor(), routes_, CurrentOpenFileLimit(),
                                                 logger, std::move(clock));
  if (!listener->Listen(webapi.apiPort)) {
    logger->error("WebApiServer: Could not bind the web API to port {}; the web API is unavailable",
                  webapi.apiPort);
    return;
  }
  port_ = listener->Port();
  listener->Start();
  listener_ = std::move(listener);
  LookAtWaits();
  thread_ = std::thread([this] { loop_.run(); });
}

WebApiServer::~WebApiServer() {
  Stop();
}

void WebApiServer::LookAtWaits() {
  waits_timer_.expires_after(kWebWorkWaitLook);
  waits_timer_.async_wait([this](const boost::system::error_code& error) {
    if (error || stopping_) return;
    routes_->ServeWaiting();
    LookAtWaits();
  });
}

void WebApiServer::StopWork() {
  if (routes_) routes_->StopWork();
}

void WebApiServer::Stop() {
  std::lock_guard lock(stop_mutex_);
  StopWork();
  if (listener_) listener_->Stop();
  // The loop ends once nothing is left on it: the timer goes first.
  stopping_ = true;
  boost::asio::post(loop_, [this] { waits_timer_.cancel(); });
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
