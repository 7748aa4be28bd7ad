#pragma once
// Sends every player the vehicle states of the others, several times a second. The broadcast
// thread comes with the world subsystem; for now it keeps what that thread will use.
#include <memory>

#include "core/config/SyncConfig.h"

namespace vek::server {

class NetworkService;

class SyncBroadcaster {
 public:
  SyncBroadcaster(const SyncConfig& sync, std::shared_ptr<NetworkService> network);
  SyncBroadcaster(const SyncBroadcaster&) = delete;
  SyncBroadcaster& operator=(const SyncBroadcaster&) = delete;

 private:
  SyncConfig config_;
  std::shared_ptr<NetworkService> network_;
};

}  // namespace vek::server
