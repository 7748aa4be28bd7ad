#include "racing/LobbyTestServer.h"

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/Clock.h"
#include "core/CoreHandlers.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/components/LoggerComponent.h"
#include "http/TelemetryService.h"
#include "racing/LobbyHandlers.h"
#include "racing/LobbyService.h"
#include "support/NetworkTransport.h"
#include "support/PlayerComponents.h"
#include "wire/packets/racing.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::test {

namespace {

void Write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

std::string RaceJson(const std::string& id, const std::string& type, float length, int checkpoints) {
  nlohmann::json race = {{"id", id},
                         {"type", type},
                         {"region", "City"},
                         {"options", {{"distance_ranking", true}, {"score_ranking", false}}},
                         {"num_laps", 1},
                         {"cops_enabled", false},
                         {"reward", 1000},
                         {"length", length},
                         {"checkpoints", nlohmann::json::array()}};
  for (int i = 0; i < checkpoints; ++i) {
    race["checkpoints"].push_back({{"position", {{"x", i}, {"y", 0}, {"z", 0}}},
                                   {"dimensions", {{"x", 1}, {"y", 1}, {"z", 1}}},
                                   {"rotation", 0},
                                   {"radius", 10}});
  }
  return race.dump(2);
}

std::map<std::string, std::string> FixtureRaces() {
  return {{"sprint01.json", RaceJson("sprint01", "P2P")},
          {"sprint01-upper.json", RaceJson("SPRINT01", "P2P")},
          {"circuit01.json", RaceJson("circuit01", "Circuit")},
          {"drag01.json", RaceJson("drag01", "Drag")},
          {"short.json", RaceJson("ab", "P2P")},
          {"long.json", RaceJson("abcdefghijklmnop", "P2P")}};
}

LobbyTestServer::LobbyTestServer(const std::map<std::string, std::string>& race_files)
    : race_folder_(folder_.path() / "races"),
      clock_(std::make_shared<server::ManualClock>(0)),
      network_(std::make_shared<server::NetworkService>()),
      players_(std::make_shared<server::PlayerService>(log_.Logger(), network_, nullptr, nullptr, clock_)) {
  telemetry_ = std::make_shared<server::TelemetryService>(
      server::ApiEndpointConfig{"127.0.0.1", telemetry_backend_.Port(), ""}, log_.Logger(), clock_);
  std::filesystem::create_directories(race_folder_);
  for (const auto& [name, text] : race_files) Write(race_folder_ / name, text);
  Write(folder_.path() / "gamemodes.json", R"({"P2P": "test.Counting", "Circuit": "test.Throwing"})");

  server::RacingConfig racing;
  racing.raceInfoSetPath = race_folder_.string();
  racing.gamemodeDefinitionsConfigPath = (folder_.path() / "gamemodes.json").string();
  lobbies_ = std::make_shared<server::LobbyService>(network_, log_.Logger(), racing, clock_);
  for (const bool throws : {false, true}) {
    lobbies_->Gamemodes().Register(
        throws ? "test.Throwing" : "test.Counting",
        [calls = calls_, throws](server::GameLobby&, std::shared_ptr<spdlog::logger>) {
          return std::make_unique<TestGamemode>(calls, throws);
        });
  }
  network_->AddEndListener(lobbies_);
  network_->AddEndListener(players_);

  auto handlers = std::make_shared<rivo::HandlerSystem>(&server::RequireSignedPlayer);
  server::RegisterLobbyHandlers(*handlers);
  testclient::TestServerOptions options =
      NetworkTransportOptions(network_, handlers, TransportEnd::ThroughNetwork);
  options.on_accept = [this](const std::shared_ptr<rivo::DualConnection>& connection) {
    connection->SetComponent<spdlog::logger>(log_.Logger());
    connection->SetComponent<server::NetworkService>(network_);
    connection->SetComponent<server::PlayerService>(players_);
    connection->SetComponent<server::LobbyService>(lobbies_);
    connection->SetComponent<server::TelemetryService>(telemetry_);
    connection->SetComponent<server::IPlayerTelemetry>(telemetry_);
  };
  transport_ = std::make_unique<testclient::TestServer>(std::move(options));
}

LobbyTestServer::~LobbyTestServer() {
  transport_.reset();
  lobbies_.reset();
}

LobbyTestServer::Client LobbyTestServer::Connect(const std::string& name) {
  Client client;
  client.tcp = std::make_unique<testclient::TestClient>(transport_->Address(), transport_->Port());
  // Connections are accepted one after another, so the id is known once this one is listed.
  client.id = ++connected_;
  if (!testclient::TestServer::WaitUntil([&] { return transport_->Connection(client.id) != nullptr; })) {
    throw std::runtime_error("LobbyTestServer: the connection was not accepted");
  }
  GivePlayerComponents(*transport_->Connection(client.id), name);
  return client;
}

void LobbyTestServer::Request(Client& client, const std::string& race_id) {
  client.tcp->Send(packets::racing::LobbyRequest{race_id});
}

}  // namespace vek::test
