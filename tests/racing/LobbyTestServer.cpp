/*
 * Runs a lobby test server on a manual clock that starts at 0, with race files and a gamemode
 * definitions file written into the config folders before the lobby service reads them at
 * start-up. The definitions map P2P to test.Counting and Circuit to test.Throwing, and both are
 * registered once the server runs; they share calls_ so tests can count starts, joins and leaves.
 * Drag has no definition, so drag01 lobbies get no gamemode. Connect gives each client options
 * that list PlayerJoined and PlayerLeft as passed over, and Request only sends the request,
 * leaving the answer for the caller to read.
 */
#include "racing/LobbyTestServer.h"

#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "core/Clock.h"
#include "core/NetworkService.h"
#include "racing/LobbyService.h"
#include "server/ServerServices.h"
#include "support/ManualClock.h"
#include "wire/packets/players.h"
#include "wire/packets/racing.h"

namespace vek::test {

namespace {

// Creates missing parent folders and truncates any old file; a failed open or write leaves the
// stream failed, which is turned into a throw.
void WriteLobbyFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) throw std::runtime_error("LobbyTestServer: cannot write " + path.string());
}

}  // namespace

// Called here with only an id and a type, so length and checkpoints take the defaults declared
// with it. Checkpoint i sits at x = i with radius 10.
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
  // Indented by two spaces; the lobby service reads the text, not the layout.
  return race.dump(2);
}

// File names and race ids differ: sprint01-upper.json holds SPRINT01, and ab and abcdefghijklmnop
// are two and sixteen characters long.
std::map<std::string, std::string> FixtureRaces() {
  return {{"sprint01.json", RaceJson("sprint01", "P2P")},
          {"sprint01-upper.json", RaceJson("SPRINT01", "P2P")},
          {"circuit01.json", RaceJson("circuit01", "Circuit")},
          {"drag01.json", RaceJson("drag01", "Drag")},
          {"short.json", RaceJson("ab", "P2P")},
          {"long.json", RaceJson("abcdefghijklmnop", "P2P")}};
}

LobbyTestServer::LobbyTestServer(const std::map<std::string, std::string>& race_files)
    : clock_(std::make_shared<ManualClock>(0)),
      server_(
          [&](server::CoreServerConfig& config, const std::filesystem::path&) {
            // The lobby service reads both at start-up.
            const std::filesystem::path race_folder = config.racing.raceInfoSetPath;
            // Every file lands in the folder the config names for race info.
            for (const auto& [name, text] : race_files) WriteLobbyFile(race_folder / name, text);
            WriteLobbyFile(config.racing.gamemodeDefinitionsConfigPath,
                           R"({"P2P": "test.Counting", "Circuit": "test.Throwing"})");
          },
          clock_) {
  // Race modes are made when a lobby is, so registering them once the server runs is in time.
  for (const bool throws : {false, true}) {
    // The factory keeps its own copy of calls_ and throws, and hands both to each TestGamemode it
    // makes.
    Lobbies().Gamemodes().Register(
        throws ? "test.Throwing" : "test.Counting",
        [calls = calls_, throws](server::GameLobby&, std::shared_ptr<spdlog::logger>) {
          return std::make_unique<TestGamemode>(calls, throws);
        });
  }
}

server::LobbyService& LobbyTestServer::Lobbies() const {
  return *server_.Whole().Services().lobbies;
}

server::NetworkService& LobbyTestServer::Network() const {
  return *server_.Whole().Services().network;
}

// Built from the server folder, not read back from the config.
std::filesystem::path LobbyTestServer::RaceFolder() const {
  return server_.Folder() / "races";
}

LobbyTestServer::Client LobbyTestServer::Connect(const std::string& name) {
  testclient::ClientOptions options;
  options.passed_over = {packets::players::PlayerJoined::packet_type,
                         packets::players::PlayerLeft::packet_type};
  return server_.Connect(name, {}, options);
}

// Sends only; the test reads LobbyAccepted or the refusal itself.
void LobbyTestServer::Request(Client& client, const std::string& race_id) {
  client.tcp->Send(packets::racing::LobbyRequest{race_id});
}

}  // namespace vek::test
