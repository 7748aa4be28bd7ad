#pragma once
// The whole server (WholeServer) as the core tests use it: the default configuration, so the
// purgatory is on at its default 5-second time-out, in a folder of its own, with the test
// packets' handlers registered beside its own, and the telemetry backend played by a small HTTP
// server on 127.0.0.1 that records what it receives. It stops when it is destroyed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/HttpBackend.h"
#include "support/ServerProcess.h"
#include "support/WaitFor.h"
#include "support/WholeServer.h"

namespace rivo {
class HandlerSystem;
}  // namespace rivo

namespace vek::server {
class Clock;
class CoreServer;
class NetworkService;
class PlayerService;
}  // namespace vek::server

namespace vek::test {

using TelemetryPost = HttpPost;

class InProcessServer {
 public:
  // change edits the configuration document before the server reads it; clock is the server's
  // time (the system clock when null).
  explicit InProcessServer(const std::function<void(nlohmann::json&)>& change = {},
                           std::shared_ptr<const server::Clock> clock = nullptr);
  ~InProcessServer();
  InProcessServer(const InProcessServer&) = delete;
  InProcessServer& operator=(const InProcessServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // The log file as it is now.
  std::string Log() const;
  std::vector<TelemetryPost> TelemetryPosts() const;
  server::NetworkService& Network() const;
  server::PlayerService& Players() const;
  WholeServer& Whole() const { return *server_; }

 private:
  std::uint16_t port_ = 0;
  std::unique_ptr<WholeServer> server_;
};

// Whether a server has bound the port for UDP (which it does after it listens for TCP).
bool GamePortOpen(std::uint16_t port);

}  // namespace vek::test
