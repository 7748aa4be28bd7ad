#include "core/InProcessServer.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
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
  options.extra_handlers = [server_clock](rivo::HandlerSystem& handlers) {
    RegisterCoreTestHandlers(handlers, server_clock);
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

bool GamePortOpen(std::uint16_t port) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::udp::socket probe(io);
  probe.open(asio::ip::udp::v4());
  boost::system::error_code error;
  probe.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), port), error);
  return error == asio::error::address_in_use;
}

}  // namespace vek::test
