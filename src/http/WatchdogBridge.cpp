#include "http/WatchdogBridge.h"

namespace vek::watchdog {

WatchdogBridge::WatchdogBridge(const server::WatchdogEndpointConfig& watchdog) : endpoint_(watchdog) {}

}  // namespace vek::watchdog
