#pragma once
// Vehicles on the whole server (ChatTestServer over WholeServer): its verification reads a small
// fingerprint pack in the test's folder, with the switches a test asks for. Clients sign in by the
// real handshake and pass over the arrivals and departures of others, which the vehicle tests do
// not look at.
#include <cstdint>
#include <memory>
#include <string>

#include "support/ChatTestServer.h"
#include "support/HttpBackend.h"
#include "testclient/TestClient.h"
#include "world/FingerprintPack.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server::components {
class SignedPlayer;
}  // namespace vek::server::components

namespace vek::test {

struct VehicleWorldOptions {
  bool verify_attributes = false;
  bool verify_sync = true;
};

class VehicleTestServer {
 public:
  explicit VehicleTestServer(VehicleWorldOptions options = {});
  VehicleTestServer(const VehicleTestServer&) = delete;
  VehicleTestServer& operator=(const VehicleTestServer&) = delete;

  struct Client {
    std::unique_ptr<testclient::TestClient> tcp;
    std::uint32_t id = 0;
    std::shared_ptr<rivo::DualConnection> connection;
    std::shared_ptr<server::components::SignedPlayer> player;
  };
  // A signed-in client; its UDP side bound when asked.
  Client Connect(const std::string& name, bool bind_udp = true, testclient::ClientOptions options = {});

  const ServerLogLines& Log() const { return server_.Log(); }
  const HttpBackend& Telemetry() const { return server_.Telemetry(); }
  ChatTestServer& Chat() { return server_; }

 private:
  ChatTestServer server_;
};

}  // namespace vek::test
