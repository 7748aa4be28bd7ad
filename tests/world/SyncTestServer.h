#pragma once
// The sync broadcaster over real loopback sockets, on a clock only the test moves, with the
// transport, vehicle handlers and services a vehicle state meets (network, players, verification
// with a small fingerprint pack, telemetry played by a small HTTP server on 127.0.0.1, a logger the
// test reads). Kept apart from the whole server because its passes are counted by the clock's
// sleepers, which only a broadcaster alone on its clock makes exact.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Clock.h"
#include "support/HttpBackend.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "testclient/TestClient.h"
#include "testclient/TestServer.h"
#include "world/FingerprintPack.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {
class NetworkService;
class PlayerService;
class SyncBroadcaster;
class TelemetryService;
class VerificationService;
namespace components {
class SignedPlayer;
}  // namespace components
}  // namespace vek::server

namespace vek::test {

struct SyncWorldOptions {
  bool verify_attributes = false;
  bool verify_sync = true;
  // A broadcaster at this many passes a second on the test's clock; none when 0.
  std::int32_t broadcast_rate = 0;
};

class SyncTestServer {
 public:
  explicit SyncTestServer(SyncWorldOptions options = {});
  ~SyncTestServer();

  struct Client {
    std::unique_ptr<testclient::TestClient> tcp;
    std::uint32_t id = 0;
    std::shared_ptr<rivo::DualConnection> connection;
    std::shared_ptr<server::components::SignedPlayer> player;
  };
  // A signed-in client (role "default"); its UDP side bound when asked.
  Client Connect(const std::string& name, bool bind_udp = true, testclient::ClientOptions options = {});

  // Runs one broadcast pass by moving the clock on one period; returns once it has ended.
  void NextPass();
  // Moves the clock on and returns once the broadcaster waits again: the passes that ran.
  std::uint64_t AdvanceAndSettle(server::Clock::Duration step);
  server::Clock::Duration Period() const;

  const LogCapture& Log() const { return log_; }
  const HttpBackend& Telemetry() const { return telemetry_backend_; }
  testclient::TestServer& Transport() { return *transport_; }
  server::SyncBroadcaster& Broadcaster() { return *broadcaster_; }
  server::NetworkService& Network() { return *network_; }

 private:
  SyncWorldOptions options_;
  TempFolder folder_;
  LogCapture log_;
  HttpBackend telemetry_backend_;
  std::shared_ptr<server::ManualClock> clock_;
  std::shared_ptr<server::NetworkService> network_;
  std::shared_ptr<server::TelemetryService> telemetry_;
  std::shared_ptr<server::PlayerService> players_;
  std::shared_ptr<server::VerificationService> verification_;
  std::unique_ptr<testclient::TestServer> transport_;
  std::unique_ptr<server::SyncBroadcaster> broadcaster_;
  std::uint32_t connected_ = 0;
};

}  // namespace vek::test
