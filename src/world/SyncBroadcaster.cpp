#include "world/SyncBroadcaster.h"

#include <utility>

namespace vek::server {

SyncBroadcaster::SyncBroadcaster(const SyncConfig& sync, std::shared_ptr<NetworkService> network)
    : config_(sync), network_(std::move(network)) {}

}  // namespace vek::server
