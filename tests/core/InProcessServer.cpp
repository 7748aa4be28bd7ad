#include "core/InProcessServer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <nlohmann/json.hpp>

#include "server/CoreServer.h"
#include "core/CoreTestPackets.h"
#include "core/DefaultConfigDocument.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/TransportProbe.h"
#include "wire/rivo/HandlerSystem.h"
#include "core/components/LoggerComponent.h"

namespace vek::test {

InProcessServer::InProcessServer(const std::function<void(nlohmann::json&)>& change,
                                 std::shared_ptr<const server::Clock> clock) {
  const auto folder = folder_.path();
  nlohmann::json config = nlohmann::json::parse(startup_test::kDefaultConfigDocument);
  config["telemetry"]["hostname"] = "127.0.0.1";
  config["telemetry"]["port"] = telemetry_.Port();
  config["bans"]["dbPath"] = (folder / "bans.sqlite").string();
  config["auth"]["local"]["dbPath"] = (folder / "accounts.sqlite").string();
  config["identity"]["relationshipDbPath"] = (folder / "identity.sqlite").string();
  config["resources"]["resourcesRoot"] = (folder / "resources").string();
  std::filesystem::create_directories(folder / "races");
  config["racing"]["raceInfoSetPath"] = (folder / "races").string();
  config["racing"]["gamemodeDefinitionsConfigPath"] = (folder / "gamemodes" / "default.json").string();
  if (change) change(config);
  startup_test::WriteFile(folder / "core-server.json", config.dump(4));

  // No versioning service: the update check is skipped.
  ::unsetenv("VEK_VERSIONING_URL");
  ForgetServerConnections();
  server::CoreServerOptions options;
  options.config_path = (folder / "core-server.json").string();
  options.log_path = (folder / "core-server.log").string();
  options.game_port = 0;
  options.game_address = "127.0.0.1";
  options.clock = std::move(clock);
  options.extra_handlers = [](rivo::HandlerSystem& handlers) {
    RegisterCoreTestHandlers(handlers);
    RegisterProbeHandler(handlers);
  };
  server_ = server::MakeCoreServer(std::move(options));
  network_ = server_->Services().network;
  players_ = server_->Services().players;
  loop_ = std::thread([this] {
    server_->RunLoop();
    loop_ended_ = true;
  });
  if (!WaitFor([this] { return server_->GamePort() != 0 || loop_ended_; }) || loop_ended_) {
    server_->Stop();
    loop_.join();
    throw std::runtime_error("the in-process server did not start");
  }
  port_ = server_->GamePort();
}

InProcessServer::~InProcessServer() {
  server_->Stop();
  loop_.join();
  ForgetServerConnections();
  network_.reset();
  players_.reset();
  server_.reset();
}

std::string InProcessServer::Log() const {
  return startup_test::ReadFile(folder_.path() / "core-server.log");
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
