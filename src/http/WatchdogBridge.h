#pragma once
// Tells the backend that this server is alive. The keep-alive loop comes with the HTTP services;
// for now it keeps its endpoint and sends nothing.
#include "core/EndpointConfigs.h"

namespace vek::watchdog {

class WatchdogBridge {
 public:
  explicit WatchdogBridge(const server::WatchdogEndpointConfig& watchdog);
  WatchdogBridge(const WatchdogBridge&) = delete;
  WatchdogBridge& operator=(const WatchdogBridge&) = delete;

 private:
  server::WatchdogEndpointConfig endpoint_;
};

}  // namespace vek::watchdog
