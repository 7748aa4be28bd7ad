#pragma once
// The sync broadcaster of the whole server (VehicleTestServer over WholeServer), on a clock only the
// test moves: clients sign in by the real handshake, vehicle states meet the server's verification
// with a small fingerprint pack, and broadcast passes run as the test moves the clock on. Other
// service threads of the server sleep on the same clock; the broadcaster's passes are told apart
// by its own count of passes and of the waits its thread begins.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Clock.h"
#include "support/ChatTestServer.h"
#include "support/HttpBackend.h"
#include "support/ManualClock.h"
#include "testclient/TestClient.h"
#include "world/FingerprintPack.h"
#include "world/VehicleTestServer.h"

namespace vek::server {
class NetworkService;
class SyncBroadcaster;
}  // namespace vek::server

namespace vek::test {

struct SyncWorldOptions {
  bool verify_attributes = false;
  bool verify_sync = true;
  // The broadcaster's passes a second on the test's clock.
  std::int32_t broadcast_rate = 20;
};

class SyncTestServer {
 public:
  explicit SyncTestServer(SyncWorldOptions options = {});
  SyncTestServer(const SyncTestServer&) = delete;
  SyncTestServer& operator=(const SyncTestServer&) = delete;

  using Client = VehicleTestServer::Client;
  // A signed-in client; its UDP side bound when asked.
  Client Connect(const std::string& name, bool bind_udp = true, testclient::ClientOptions options = {});

  // Runs one broadcast pass by moving the clock on one period; returns once it has ended.
  void NextPass();
  // Moves the clock on by a step that makes a pass due and returns once the broadcaster waits
  // again: the passes that ran.
  std::uint64_t AdvanceAndSettle(server::Clock::Duration step);
  server::Clock::Duration Period() const;

  const ServerLogLines& Log() const { return server_.Log(); }
  const HttpBackend& Telemetry() const { return server_.Telemetry(); }
  server::SyncBroadcaster& Broadcaster() const;
  server::NetworkService& Network() const;

 private:
  SyncWorldOptions options_;
  std::shared_ptr<ManualClock> clock_;
  VehicleTestServer server_;  // after the clock it runs on
};

}  // namespace vek::test
