#include "core/InProcessServer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <nlohmann/json.hpp>

#include "core/CoreTestPackets.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/TransportProbe.h"
#include "wire/rivo/HandlerSystem.h"
#include "core/components/LoggerComponent.h"

namespace vek::test {

InProcessServer::InProcessServer(const std::function<void(nlohmann::json&)>& change,
                                 std::shared_ptr<const server::Clock> clock) {
  const auto folder = folder_.path();
  std::filesystem::create_directories(folder / "races");
  WholeServerOptions options;
  options.clock = std::move(clock);
  options.extra_handlers = [](rivo::HandlerSystem& handlers) {
    RegisterCoreTestHandlers(handlers);
    RegisterProbeHandler(handlers);
  };
  options.edit_document = [&](nlohmann::json& config) {
    config["telemetry"]["hostname"] = "127.0.0.1";
    config["telemetry"]["port"] = telemetry_.Port();
    config["bans"]["dbPath"] = (folder / "bans.sqlite").string();
    config["auth"]["local"]["dbPath"] = (folder / "accounts.sqlite").string();
    config["identity"]["relationshipDbPath"] = (folder / "identity.sqlite").string();
    config["resources"]["resourcesRoot"] = (folder / "resources").string();
    config["racing"]["raceInfoSetPath"] = (folder / "races").string();
    config["racing"]["gamemodeDefinitionsConfigPath"] = (folder / "gamemodes" / "default.json").string();
    if (change) change(config);
  };
  ForgetServerConnections();
  server_ = std::make_unique<WholeServer>(folder, server::CoreServerConfig{}, "the in-process server",
                                          std::move(options));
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
  return telemetry_.Posts();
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
