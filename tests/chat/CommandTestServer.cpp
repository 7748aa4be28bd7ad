/*
 * Builds a chat test server whose admin and developer command modules run over real services. The
 * constructor makes each service from files in the temporary folder or from the local HTTP
 * backend, passes them as shared pointers to both modules, and only then registers the modules'
 * commands. Answer sends a command and then a "/num 7" marker, and collects chat lines until the
 * marker's reply arrives. The marker's reply marks the end of the command's output, so no timing
 * guess is needed.
 */
#include "chat/CommandTestServer.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "admincmd/AdminCommandModule.h"
#include "admincmd/DeveloperCommandModule.h"
#include "core/config/ResourcesConfig.h"
#include "login/BanService.h"
#include "login/IdentityService.h"
#include "login/RoleService.h"
#include "racing/LobbyService.h"
#include "wire/packets/chat.h"
#include "world/ResourceService.h"
#include "world/VerificationService.h"

namespace vek::test {

namespace {

// Writes a two-entry fingerprint pack for kCarA and kCarB, both with the record {"mass": 2}, and
// returns its path for the verification config.
std::string WritePack(const std::filesystem::path& folder) {
  const nlohmann::json record = {{"mass", 2}};
  const nlohmann::json pack = {
      {"fingerprints", nlohmann::json::array({
                           {{"target_hash", kCarA}, {"target_name", "car_a"}, {"fingerprint", record}},
                           {{"target_hash", kCarB}, {"target_name", "car_b"}, {"fingerprint", record}},
                       })}};
  const auto path = folder / "pack.json";
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before its path is returned.
  std::ofstream(path) << pack.dump();
  return path.string();
}

}  // namespace

// Only the id varies; dump() without an indent gives compact single-line JSON for a one-lap P2P
// race with no checkpoints.
std::string RaceFileText(const std::string& id) {
  return nlohmann::json{{"id", id},
                        {"type", "P2P"},
                        {"region", "City"},
                        {"options", {{"distance_ranking", true}, {"score_ranking", false}}},
                        {"num_laps", 1},
                        {"cops_enabled", false},
                        {"reward", 1000},
                        {"length", 1.0},
                        {"checkpoints", nlohmann::json::array()}}
      .dump();
}

// folder_ and roles_backend_ are declared before chat_ and the services, so Folder() and the
// backend's port are already valid here.
CommandTestServer::CommandTestServer() {
  const auto logger = chat_.Log().Logger();
  bans_ = std::make_shared<server::BanService>(server::BansConfig{true, (Folder() / "bans.sqlite").string()},
                                               chat_.Commands());
  identities_ = std::make_shared<server::IdentityService>(
      server::IdentityConfig{(Folder() / "identity.sqlite").string()});
  server::VerificationConfig verification;
  verification.fingerprintStorages = {WritePack(Folder())};
  verification_ =
      std::make_shared<server::VerificationService>(verification, logger, server::RemoteRestrictionSource{});
  // The race folder must exist before the lobby service is given its path.
  std::filesystem::create_directories(RaceFolder());
  server::RacingConfig racing;
  racing.raceInfoSetPath = RaceFolder().string();
  racing.gamemodeDefinitionsConfigPath = (Folder() / "gamemodes.json").string();
  lobbies_ = std::make_shared<server::LobbyService>(chat_.Network(), logger, racing);
  server::ResourcesConfig resources;
  resources.resourcesRoot = (Folder() / "resources").string();
  resources_ = std::make_shared<server::ResourceService>(logger, resources);
  roles_ = std::make_shared<server::RoleService>(
      server::ApiEndpointConfig{"127.0.0.1", roles_backend_.Port(), ""});

  // Both modules are built only after every service they take exists.
  admin_ =
      std::make_shared<server::AdminCommandModule>(chat_.Commands(), logger, chat_.Chat(), chat_.Players(),
                                                   identities_, bans_, verification_, chat_.Network());
  developer_ = std::make_shared<server::DeveloperCommandModule>(chat_.Commands(), logger, chat_.Chat(),
                                                                roles_, resources_, verification_, lobbies_);
  // Commands are registered only once both modules are fully built.
  admin_->RegisterCommands();
  developer_->RegisterCommands();
}

// Runs before any member is destroyed, so the backend is released while the role service built on
// its port still exists.
CommandTestServer::~CommandTestServer() {
  roles_backend_.Release();
}

std::shared_ptr<rivo::DualConnection> CommandTestServer::Connection(const ChatTestServer::Client& client) {
  return chat_.Transport().Connection(client.id);
}

std::vector<std::string> CommandTestServer::Answer(ChatTestServer::Client& client, const std::string& line,
                                                   std::vector<testclient::ReceivedPacket>* others) {
  ChatTestServer::Say(client, line);
  // The marker is sent right after the command, so its reply comes after everything the command
  // sent to this client.
  ChatTestServer::Say(client, "/num 7");
  std::vector<std::string> lines;
  for (;;) {
    const auto packet = client.tcp->Receive();
    // An empty receive throws instead of returning a partial list of lines.
    if (!packet) throw std::runtime_error("CommandTestServer: the marker's answer did not come");
    if (packet->Type() != packets::chat::ChatMessage::packet_type) {
      // Packets other than chat messages are kept only when the caller asked for them, and never
      // end the wait.
      if (others) others->push_back(*packet);
      continue;
    }
    // The chat text ends at its first zero byte, or at the end of the body if there is none.
    const auto end = std::find(packet->body.begin(), packet->body.end(), 0);
    std::string text(packet->body.begin(), end);
    // The marker's own line is left out of the result.
    if (text == " ! value 7") return lines;
    lines.push_back(std::move(text));
  }
}

}  // namespace vek::test
