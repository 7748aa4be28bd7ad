/*
 * Sends keep-alive notices through a backend client built from the watchdog endpoint, either once
 * on demand or every period on a thread that Start creates under the mutex.
 */
#include "http/WatchdogBridge.h"

#include <fmt/format.h>

#include <utility>

#include "core/BackendClient.h"

namespace vek::watchdog {

namespace {

std::optional<server::ApiEndpointConfig> ClientEndpoint(
    const std::optional<server::WatchdogEndpointConfig>& watchdog) {
  // With no watchdog section, the client is built with no endpoint.
  if (!watchdog) return std::nullopt;
  return watchdog->endpoint;
}

}  // namespace

WatchdogBridge::WatchdogBridge(const std::optional<server::WatchdogEndpointConfig>& watchdog,
                               const server::ApiTimeouts& timeouts)
    : endpoint_(watchdog),
      client_(server::BackendClient(ClientEndpoint(watchdog), timeouts, server::ApiAuthorization::None)) {}

WatchdogBridge::~WatchdogBridge() {
  Stop();
}

void WatchdogBridge::NotifyKeepAlive() const {
  if (!client_) return;
  client_->Post(
      fmt::format("/api/vek/v1/watchdog/{}/notify_keep_alive?secret={}",
                  server::EncodePathSegment(endpoint_->id), server::EncodePathSegment(endpoint_->secret)),
      "", "");
}

void WatchdogBridge::Start(server::Clock::Duration period, std::shared_ptr<const server::Clock> clock,
                           std::shared_ptr<spdlog::logger> logger) {
  std::lock_guard lock(mutex_);
  // A call after one that started a thread does nothing, even after Stop, because Stop leaves
  // thread_ set.
  if (thread_ || !client_) return;
  thread_.emplace("vek::WatchdogBridge", std::move(clock), std::move(logger));
  thread_->Every(
      period, [this](const server::Clock&) { NotifyKeepAlive(); }, "Keep-alive notice");
}

void WatchdogBridge::Stop() {
  std::lock_guard lock(mutex_);
  if (!thread_) return;
  // thread_ exists only when Start found a client, so client_ holds one here; stopping it first
  // cuts off a notice in flight so that the thread can end.
  client_->Stop();
  thread_->Stop();
}

}  // namespace vek::watchdog
