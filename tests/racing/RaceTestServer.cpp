#include "racing/RaceTestServer.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "career/OnlineCareerService.h"
#include "chat/DialogService.h"
#include "core/CoreHandlers.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/components/LoggerComponent.h"
#include "core/components/RoleInfoComponent.h"
#include "core/components/SignedPlayer.h"
#include "http/TelemetryService.h"
#include "racing/GameLobby.h"
#include "racing/LobbyHandlers.h"
#include "racing/LobbyService.h"
#include "racing/RaceGamemodes.h"
#include "support/NetworkTransport.h"
#include "support/PlayerComponents.h"
#include "support/WaitFor.h"
#include "wire/packets/carsync.h"
#include "wire/packets/racing.h"
#include "wire/packets/sync.h"
#include "wire/rivo/HandlerSystem.h"
#include "world/VehicleHandlers.h"
#include "world/VerificationService.h"

namespace vek::test {

namespace {

// 2024-01-01 in 100-ns ticks since 1970.
constexpr std::int64_t kStart = 17'040'672'000'000'000;

void Write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string RaceText(const RaceFile& race) {
  nlohmann::json json = {{"id", race.id},
                         {"type", race.type},
                         {"region", "City"},
                         {"options", {{"distance_ranking", true}, {"score_ranking", false}}},
                         {"num_laps", race.num_laps},
                         {"cops_enabled", false},
                         {"reward", race.reward},
                         {"length", 1000},
                         {"checkpoints", nlohmann::json::array()}};
  for (const lm::Vec3& p : race.checkpoints) {
    json["checkpoints"].push_back({{"position", {{"x", p.x}, {"y", p.y}, {"z", p.z}}},
                                   {"dimensions", {{"x", 1}, {"y", 1}, {"z", 1}}},
                                   {"rotation", 0},
                                   {"radius", race.radius}});
  }
  return json.dump(2);
}

std::string FingerprintPack() {
  const std::pair<std::uint32_t, const char*> cars[] = {
      {kRacerCar, "carreragt"},   {kCopCar, "cs_c6_copsporthench"}, {kPlainCar, "car_a"},
      {kPoliceCar, "copmidsize"}, {kCapitalCopCar, "Copmidsize"},   {kShortNameCar, "co"}};
  nlohmann::json pack = {{"fingerprints", nlohmann::json::array()}};
  for (const auto& [hash, name] : cars) {
    pack["fingerprints"].push_back(
        {{"target_hash", hash}, {"target_name", name}, {"fingerprint", {{"mass", 1}}}});
  }
  return pack.dump();
}

}  // namespace

RaceTestServer::RaceTestServer(const std::vector<RaceFile>& races,
                               std::shared_ptr<server::OnlineCareerService> career)
    : telemetry_(std::make_shared<server::TelemetryService>(
          server::ApiEndpointConfig{"127.0.0.1", telemetry_backend_.Port(), ""}, log_.Logger())),
      clock_(std::make_shared<StillClock>(kStart)),
      network_(std::make_shared<server::NetworkService>()),
      players_(
          std::make_shared<server::PlayerService>(log_.Logger(), network_, nullptr, telemetry_, clock_)),
      dialogs_(std::make_shared<server::DialogService>(log_.Logger())),
      career_(std::move(career)) {
  const auto race_folder = folder_.path() / "races";
  std::filesystem::create_directories(race_folder);
  for (const RaceFile& race : races) Write(race_folder / (race.id + ".json"), RaceText(race));
  Write(folder_.path() / "gamemodes.json",
        R"({"P2P": "vek.gamemodes.Sprint", "Challenge": "vek.gamemodes.Sprint",
            "Circuit": "vek.gamemodes.Circuit", "SpeedTrap": "vek.gamemodes.Speedtrap",
            "Knockout": "vek.gamemodes.LapKnockout", "Tollbooth": "vek.gamemodes.PursuitKnockout"})");
  Write(folder_.path() / "pack.json", FingerprintPack());

  server::VerificationConfig verification;
  verification.verifySyncPackets = true;
  verification.verifyVehicleAttributes = false;
  verification.fingerprintStorages = {(folder_.path() / "pack.json").string()};
  verification_ = std::make_shared<server::VerificationService>(verification, log_.Logger(),
                                                                server::RemoteRestrictionSource{});

  server::RacingConfig racing;
  racing.raceInfoSetPath = race_folder.string();
  racing.gamemodeDefinitionsConfigPath = (folder_.path() / "gamemodes.json").string();
  lobbies_ = std::make_shared<server::LobbyService>(network_, log_.Logger(), racing, clock_);
  server::RegisterRaceGamemodes(lobbies_->Gamemodes());
  // The update thread's first pass runs at once; from its first wait on, only the test runs passes.
  if (!WaitFor([&] { return clock_->WaitsBegun() > 0; })) {
    throw std::runtime_error("RaceTestServer: the lobby thread did not start");
  }
  network_->AddEndListener(lobbies_);
  network_->AddEndListener(players_);

  auto handlers = std::make_shared<rivo::HandlerSystem>(&server::RequireSignedPlayer);
  server::RegisterLobbyHandlers(*handlers);
  server::RegisterVehicleHandlers(*handlers);
  testclient::TestServerOptions options =
      NetworkTransportOptions(network_, handlers, TransportEnd::ThroughNetwork);
  options.on_accept = [this](const std::shared_ptr<rivo::DualConnection>& connection) {
    connection->SetComponent<spdlog::logger>(log_.Logger());
    connection->SetComponent<server::NetworkService>(network_);
    connection->SetComponent<server::PlayerService>(players_);
    connection->SetComponent<server::LobbyService>(lobbies_);
    connection->SetComponent<server::VerificationService>(verification_);
    connection->SetComponent<server::TelemetryService>(telemetry_);
    connection->SetComponent<server::IPlayerTelemetry>(telemetry_);
    connection->SetComponent<server::DialogService>(dialogs_);
    if (career_) connection->SetComponent<server::OnlineCareerService>(career_);
  };
  transport_ = std::make_unique<testclient::TestServer>(std::move(options));
}

RaceTestServer::~RaceTestServer() {
  // As the server does: no career answer may reach a connection whose transport is going away.
  if (career_) career_->Shutdown();
  transport_.reset();
  lobbies_.reset();
  telemetry_->Stop();
}

RaceTestServer::Client RaceTestServer::Connect(const std::string& name, std::uint32_t model,
                                               std::uint32_t career_slot_id) {
  Client client;
  client.tcp = std::make_unique<testclient::TestClient>(transport_->Address(), transport_->Port());
  // Connections are accepted one after another, so the id is known once this one is listed.
  client.id = ++connected_;
  if (!WaitFor([&] { return transport_->Connection(client.id) != nullptr; })) {
    throw std::runtime_error("RaceTestServer: the connection was not accepted");
  }
  client.connection = transport_->Connection(client.id);
  GivePlayerComponents(*client.connection, name);
  client.connection->AddComponent<server::components::RoleInfoComponent>();
  client.player = client.connection->GetComponent<server::components::SignedPlayer>();
  client.tcp->BindUdp(client.id);
  if (!WaitFor([&] { return client.connection->GetDatagramClient() != nullptr; })) {
    throw std::runtime_error("RaceTestServer: the UDP side was not bound");
  }
  packets::carsync::PlayerSpawned spawn;
  spawn.car_model = model;
  spawn.career_slot_id = career_slot_id;
  client.tcp->Send(spawn);
  if (!WaitFor([&] { return client.player->CurrentVehicle().model_hash == model; })) {
    throw std::runtime_error("RaceTestServer: the vehicle was not spawned");
  }
  return client;
}

void RaceTestServer::Join(Client& client, const std::string& race_id) {
  client.tcp->Send(packets::racing::LobbyRequest{race_id});
  if (!WaitFor([&] { return client.player->CurrentLobby() != nullptr; })) {
    throw std::runtime_error("RaceTestServer: the player did not get into a lobby");
  }
}

void RaceTestServer::StartRace(std::vector<Client*> clients) {
  for (Client* client : clients) client->tcp->Send(packets::racing::LobbyPlayerReady{});
  const auto lobby = clients.front()->player->CurrentLobby();
  if (!WaitFor([&] { return lobby->IsStarted(); }))
    throw std::runtime_error("RaceTestServer: the race did not start");
}

void RaceTestServer::DriveTo(Client& client, const lm::Vec3& position, const lm::Vec3& velocity) {
  packets::sync::IncomingSync sync;
  sync.timestamp = client.next_timestamp++;
  sync.state.SetWorldPosition(position);
  sync.state.velocity = {velocity.x, velocity.y, velocity.z};
  client.tcp->SendDatagram(Packet<packets::sync::IncomingSync>(sync, client.id));
  if (!WaitFor([&] { return client.player->LastSync().timestamp == sync.timestamp; })) {
    throw std::runtime_error("RaceTestServer: the state was not kept");
  }
}

void RaceTestServer::Pass() {
  lobbies_->UpdateLobbies();
}

void RaceTestServer::AdvanceClock(std::int64_t ticks) {
  clock_->Advance(ticks);
}

testclient::ReceivedPacket NextOfType(testclient::TestClient& client, PacketType type) {
  while (true) {
    auto packet = client.Receive();
    if (!packet) throw std::runtime_error("NextOfType: no packet of the type arrived");
    if (packet->Type() == type) return std::move(*packet);
  }
}

std::string NextChatLine(testclient::TestClient& client) {
  const auto packet = NextOfType(client, PacketType::ChatMessage);
  return std::string(packet.body.begin(), std::find(packet.body.begin(), packet.body.end(), 0));
}

}  // namespace vek::test
