/*
 * Builds a whole server for race tests on a still clock that only the test moves. The constructor
 * writes the race files, the real gamemode definitions and a fingerprint pack into the server's
 * folder, then turns on verified sync packets and, when asked, the online career with remote
 * sign-in answered by a local stub. The constructor waits for the lobby thread's first wait before
 * it returns. A test calls Connect, Join and StartRace in that order, then DriveTo, AdvanceClock
 * and Pass to move racers through checkpoints. NextOfType and NextChatLine read the client's
 * packets, skipping those of other types.
 */
#include "racing/RaceTestServer.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/components/SignedPlayer.h"
#include "racing/GameLobby.h"
#include "racing/LobbyService.h"
#include "server/ServerServices.h"
#include "support/WaitFor.h"
#include "wire/packets/carsync.h"
#include "wire/packets/racing.h"
#include "wire/packets/sync.h"
#include "wire/rivo/DualConnection.h"

namespace vek::test {

namespace {

// 2024-01-01 in 100-ns ticks since 1970.
constexpr std::int64_t kStart = 17'040'672'000'000'000;

// The real race mode of each race type.
constexpr const char* kGamemodeDefinitions =
    R"({"P2P": "vek.gamemodes.Sprint", "Challenge": "vek.gamemodes.Sprint",
        "Circuit": "vek.gamemodes.Circuit", "SpeedTrap": "vek.gamemodes.Speedtrap",
        "Knockout": "vek.gamemodes.LapKnockout", "Tollbooth": "vek.gamemodes.PursuitKnockout"})";

// The remote sign-in service's answer to any name and password.
constexpr const char* kSignInAccepted =
    R"({"status":200,"auth_status":"Success","message":"Succesfully authorized!",)"
    R"("account_id":1,"access_level":"Regular"})";

// Creates the parent folders first, so a file can go into a folder that does not exist yet; binary
// mode writes the text byte for byte.
void Write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every checkpoint gets unit dimensions, rotation 0 and the race's one radius, so only its
// position differs between checkpoints; region, options and cops are the same for every race.
std::string RaceText(const RaceFile& race) {
  nlohmann::json json = {{"id", race.id},
                         {"type", race.type},
                         {"region", "City"},
                         {"options", {{"distance_ranking", true}, {"score_ranking", false}}},
                         {"num_laps", race.num_laps},
                         {"cops_enabled", false},
                         {"reward", race.reward},
                         {"length", race.length},
                         {"checkpoints", nlohmann::json::array()}};
  for (const lm::Vec3& p : race.checkpoints) {
    json["checkpoints"].push_back({{"position", {{"x", p.x}, {"y", p.y}, {"z", p.z}}},
                                   {"dimensions", {{"x", 1}, {"y", 1}, {"z", 1}}},
                                   {"rotation", 0},
                                   {"radius", race.radius}});
  }
  // dump(2) writes the JSON indented by two spaces.
  return json.dump(2);
}

WholeServerOptions OnClock(std::shared_ptr<const server::Clock> clock) {
  WholeServerOptions options;
  options.clock = std::move(clock);
  return options;
}

// Lists each car model hash the tests spawn under a name, each with a fingerprint holding only a
// mass, so verified sync packets from those models can be checked against the pack.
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

// The lambda runs while the server is built, before the lobby service reads its folders; it
// captures by reference, so races and career are read there and not kept.
RaceTestServer::RaceTestServer(const std::vector<RaceFile>& races, std::optional<RaceCareer> career)
    : clock_(std::make_shared<StillClock>(kStart)),
      career_on_(career && career->enabled),
      server_(
          [&](server::CoreServerConfig& config, const std::filesystem::path& folder) {
            // The lobby service reads the races and the gamemode definitions at start-up.
            const std::filesystem::path race_folder = config.racing.raceInfoSetPath;
            // Each race is written as its id plus ".json" directly in the configured race folder.
            for (const RaceFile& race : races) Write(race_folder / (race.id + ".json"), RaceText(race));
            Write(config.racing.gamemodeDefinitionsConfigPath, kGamemodeDefinitions);
            Write(folder / "pack.json", FingerprintPack());
            // Sync packets are checked against the fingerprint pack written just above; vehicle
            // attributes are not checked.
            config.verification.verifySyncPackets = true;
            config.verification.verifyVehicleAttributes = false;
            config.verification.fingerprintStorages = {(folder / "pack.json").string()};
            // Without a career the sign-in settings are left unchanged.
            if (!career) return;
            config.career.enabled = career->enabled;
            config.career.hostname = career->endpoint.host;
            config.career.port = career->endpoint.port;
            config.career.apiToken = career->endpoint.token;
            // The career keeps money under the user name, so it runs only where names are verified.
            config.auth.enabled = true;
            config.auth.method = "remote";
            config.auth.remote.apiUrl = "127.0.0.1";
            config.auth.remote.apiPort = accounts_.Port();
            // Every POST to the stub gets the accepted answer, so any name and password signs in.
            accounts_.AnswerPosts(200, kSignInAccepted);
          },
          OnClock(clock_)) {
  // The update thread's first pass runs at once; from its first wait on, only the test runs passes.
  if (!WaitFor([&] { return Lobbies().WaitsBegun() > 0; })) {
    throw std::runtime_error("RaceTestServer: the lobby thread did not start");
  }
}

server::LobbyService& RaceTestServer::Lobbies() const {
  return *server_.Whole().Services().lobbies;
}

// The steps run in order: sign in, take the career's greeting dialog when the career is on, bind
// UDP, then spawn the car. Each step that can fail ends in a runtime_error, so a returned client
// is in its car.
RaceTestServer::Client RaceTestServer::Connect(const std::string& name, std::uint32_t model,
                                               std::uint32_t career_slot_id) {
  Client client{ConnectSignedIn(server_, name)};
  // The career's greeting follows the profile it loads at sign-in; the race's packets come after.
  if (career_on_) NextOfType(*client.tcp, PacketType::ShowMessageDialog);
  BindUdp(client);
  packets::carsync::PlayerSpawned spawn;
  spawn.car_model = model;
  spawn.career_slot_id = career_slot_id;
  client.tcp->Send(spawn);
  // The wait ends once the server's player reports the requested model hash; career_slot_id goes
  // out with the spawn unchecked.
  if (!WaitFor([&] { return client.player->CurrentVehicle().model_hash == model; })) {
    throw std::runtime_error("RaceTestServer: the vehicle was not spawned");
  }
  return client;
}

void RaceTestServer::Join(Client& client, const std::string& race_id) {
  client.tcp->Send(packets::racing::LobbyRequest{race_id});
  // Any lobby ends the wait; which race's lobby the player got is not checked.
  if (!WaitFor([&] { return client.player->CurrentLobby() != nullptr; })) {
    throw std::runtime_error("RaceTestServer: the player did not get into a lobby");
  }
}

// Expects at least one client, all in one lobby: the lobby is taken from the first client, and the
// wait ends when that lobby has started.
void RaceTestServer::StartRace(std::vector<Client*> clients) {
  for (Client* client : clients) client->tcp->Send(packets::racing::LobbyPlayerReady{});
  const auto lobby = server::CurrentLobbyOf(*clients.front()->player);
  if (!WaitFor([&] { return lobby->IsStarted(); }))
    throw std::runtime_error("RaceTestServer: the race did not start");
}

void RaceTestServer::DriveTo(Client& client, const lm::Vec3& position, const lm::Vec3& velocity) {
  packets::sync::IncomingSync sync;
  // Each sync takes the client's next timestamp, so the wait below can tell this sync from one the
  // server kept before.
  sync.timestamp = client.next_timestamp++;
  sync.state.SetWorldPosition(position);
  sync.state.velocity = {velocity.x, velocity.y, velocity.z};
  client.tcp->SendDatagram(Packet<packets::sync::IncomingSync>(sync, client.id));
  if (!WaitFor([&] { return client.player->LastSync().timestamp == sync.timestamp; })) {
    throw std::runtime_error("RaceTestServer: the state was not kept");
  }
}

// Runs one lobby update pass on the test's own thread; the background thread stays in its wait
// because the clock only moves when the test moves it.
void RaceTestServer::Pass() {
  Lobbies().UpdateLobbies();
}

// Ticks are 100 ns each, so 30'000'000 moves the clock 3 s.
void RaceTestServer::AdvanceClock(std::int64_t ticks) {
  clock_->Advance(ticks);
}

// Packets of other types are read and dropped, so a later call cannot see them; when Receive gives
// nothing, the search ends with a runtime_error.
testclient::ReceivedPacket NextOfType(testclient::TestClient& client, PacketType type) {
  while (true) {
    auto packet = client.Receive();
    if (!packet) throw std::runtime_error("NextOfType: no packet of the type arrived");
    if (packet->Type() == type) return std::move(*packet);
  }
}

// The text runs up to the first zero byte, or to the end of the body if there is none.
std::string NextChatLine(testclient::TestClient& client) {
  const auto packet = NextOfType(client, PacketType::ChatMessage);
  return std::string(packet.body.begin(), std::find(packet.body.begin(), packet.body.end(), 0));
}

}  // namespace vek::test
