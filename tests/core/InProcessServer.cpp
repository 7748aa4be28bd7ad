#include "core/InProcessServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/Clock.h"
#include "core/CoreTestPackets.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/TransportProbe.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::test {

InProcessServer::InProcessServer(const std::function<void(nlohmann::json&)>& change,
                                 std::shared_ptr<const server::Clock> clock) {
  // The test packets' sign-in reads the server's own time.
  const std::shared_ptr<const server::Clock> server_clock =
      clock ? std::move(clock) : server::SystemClock::Shared();
  WholeServerOptions options;
  options.telemetry_stub = true;
  options.clock = server_clock;
  options.extra_handlers = [this, server_clock](rivo::HandlerSystem& handlers) {
    RegisterCoreTestHandlers(handlers, {server_clock, [this] { return &Players(); }});
    RegisterProbeHandler(handlers);
  };
  if (change) options.edit_document = change;
  ForgetServerConnections();
  server_ = std::make_unique<WholeServer>("the in-process server", std::move(options));
  port_ = server_->Port();
}

InProcessServer::~InProcessServer() {
  server_.reset();
  ForgetServerConnections();
}

std::string InProcessServer::Log() const {
  return server_->Log();
}

server::NetworkService& InProcessServer::Network() const {
  return *server_->Services().network;
}

server::PlayerService& InProcessServer::Players() const {
  return *server_->Services().players;
}

std::vector<TelemetryPost> InProcessServer::TelemetryPosts() const {
  return server_->Telemetry().Posts();
}

// Read from the kernel's tables of UDP sockets: a probe that bound the port to see whether it was
// taken would hold it for that moment, and a server binding it then would fail.
bool GamePortOpen(std::uint16_t port) {
  char local_port[8];
  std::snprintf(local_port, sizeof local_port, ":%04X", static_cast<unsigned>(port));
  for (const char* table : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream lines(table);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot;
      std::string local_address;
      fields >> slot >> local_address;
      if (local_address.size() > 5 && local_address.ends_with(local_port)) return true;
    }
  }
  return false;
}

}  // namespace vek::test
