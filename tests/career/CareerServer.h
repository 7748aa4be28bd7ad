#pragma once
// A whole server with the online career on, inside the test program: its career web API is a
// FakeCareerBackend, its roles, telemetry and authentication services the whole server's stubs
// (the authentication service vouches for any name and password), and its folder is also the
// working directory while it lives (the tuning prices are read from there).
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/CoreServerConfig.h"
#include "server/ServerServices.h"
#include "support/FakeCareerBackend.h"
#include "support/HttpBackend.h"
#include "support/WholeServer.h"
#include "testclient/TestClient.h"

namespace vek::test {

class CareerServer {
 public:
  // prepare runs before the server starts: it may edit the configuration and the fake's store.
  using Prepare = std::function<void(server::CoreServerConfig&, FakeCareerBackend&)>;
  explicit CareerServer(const Prepare& prepare = {});
  CareerServer(const CareerServer&) = delete;
  CareerServer& operator=(const CareerServer&) = delete;

  FakeCareerBackend& Career() { return career_; }
  const server::ServerServices& Services() const;
  std::unique_ptr<testclient::TestClient> Connect() const;
  // From another loopback address, e.g. "127.0.0.2": a different person's address to the server.
  std::unique_ptr<testclient::TestClient> ConnectFrom(const std::string& local_address) const;

  std::string Log() const;
  bool WaitForLogLine(const std::string& text) const;

 private:
  WholeServerOptions Options(const Prepare& prepare);

  FakeCareerBackend career_;
  WholeServer server_;  // last: stops before the career backend it calls
};

// Reads and drops packets of other types until one of Body's type arrives; throws when none does
// in time.
template <PacketBody Body>
Packet<Body> AwaitPacket(testclient::TestClient& client) {
  while (const auto received = client.Receive()) {
    if (received->Type() != Body::packet_type) continue;
    Packet<Body> packet(received->Decode<Body>());
    packet.header = received->header;
    return packet;
  }
  throw std::runtime_error("no packet of type " + std::string(Body::type_name) + " arrived");
}

}  // namespace vek::test
