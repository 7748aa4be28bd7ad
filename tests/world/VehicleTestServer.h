#pragma once
// Vehicles on the whole server (ChatTestServer over WholeServer): its verification reads a small
// fingerprint pack in the test's folder, with the switches, clock and sync rate a test asks for.
// Clients sign in by the real handshake and pass over the arrivals and departures of others, which
// the vehicle tests do not look at.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "support/ChatTestServer.h"
#include "support/HttpBackend.h"
#include "support/SignedInClient.h"
#include "testclient/TestClient.h"
#include "world/FingerprintPack.h"

namespace vek::test {

struct VehicleWorldOptions {
  bool verify_attributes = false;
  bool verify_sync = true;
  // The server's clock; the system clock when null.
  std::shared_ptr<const server::Clock> clock = nullptr;
  // The sync broadcaster's passes a second; the configuration's default when 0.
  std::int32_t sync_rate = 0;
};

class VehicleTestServer {
 public:
  explicit VehicleTestServer(VehicleWorldOptions options = {});
  VehicleTestServer(const VehicleTestServer&) = delete;
  VehicleTestServer& operator=(const VehicleTestServer&) = delete;

  using Client = SignedInClient;
  // What the server did with the datagrams it received, counted by its observers.
  struct Datagrams {
    std::atomic<std::size_t> dispatched{0};
    mutable std::mutex mutex;  // guards errors
    std::vector<std::string> errors;
  };

  // A signed-in client; its UDP side bound when asked.
  Client Connect(const std::string& name, bool bind_udp = true, testclient::ClientOptions options = {});

  // The datagrams that reached a handler; the texts of the errors raised while one was handled.
  std::size_t DatagramsDispatched() const { return datagrams_->dispatched.load(); }
  std::vector<std::string> DatagramErrors() const;
  const ServerLogLines& Log() const { return server_.Log(); }
  const HttpBackend& Telemetry() const { return server_.Telemetry(); }
  ChatTestServer& Chat() { return server_; }
  const ChatTestServer& Chat() const { return server_; }

 private:
  std::shared_ptr<Datagrams> datagrams_ = std::make_shared<Datagrams>();
  ChatTestServer server_;  // after the counts it adds to
};

}  // namespace vek::test
