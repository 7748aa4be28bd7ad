#include "career/CareerServer.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/ConfigFile.h"
#include "server/CoreServer.h"
#include "support/WaitFor.h"

namespace vek::test {

CareerServer::CareerServer(const Prepare& prepare) {
  server::CoreServerConfig config;
  config.auth.enabled = false;
  config.auth.local.dbPath = (folder_.path() / "accounts.sqlite").string();
  config.bans.dbPath = (folder_.path() / "bans.sqlite").string();
  config.identity.relationshipDbPath = (folder_.path() / "identity.sqlite").string();
  config.resources.resourcesRoot = (folder_.path() / "resources").string();
  config.roles.apiUrl = "127.0.0.1";
  config.roles.apiPort = roles_.Port();
  config.telemetry.hostname = "127.0.0.1";
  config.telemetry.port = telemetry_.Port();
  config.purgatory.enabled = false;
  std::filesystem::create_directories(folder_.path() / "races");
  config.racing.raceInfoSetPath = (folder_.path() / "races").string();
  const auto endpoint = career_.Endpoint();
  config.career.enabled = true;
  config.career.hostname = endpoint.host;
  config.career.port = endpoint.port;
  config.career.apiToken = endpoint.token;
  roles_.AnswerGets(404, "{}");
  if (prepare) prepare(config, career_);
  {
    std::ofstream file(folder_.path() / "core-server.json", std::ios::binary | std::ios::trunc);
    file << ConfigDocumentText(config);
  }
  // No versioning service: the update check is skipped.
  ::unsetenv("VEK_VERSIONING_URL");
  server::CoreServerOptions options;
  options.config_path = (folder_.path() / "core-server.json").string();
  options.log_path = (folder_.path() / "core-server.log").string();
  options.game_port = 0;
  options.game_address = "127.0.0.1";
  server_ = server::MakeCoreServer(std::move(options));
  loop_ = std::thread([this] { server_->RunLoop(); });
  if (!WaitFor([this] { return server_->GamePort() != 0; })) {
    server_->Stop();
    loop_.join();
    throw std::runtime_error("the career server did not start");
  }
  port_ = server_->GamePort();
}

CareerServer::~CareerServer() {
  roles_.Release();
  server_->Stop();
  loop_.join();
  server_.reset();
}

const server::ServerServices& CareerServer::Services() const {
  return server_->Services();
}

std::unique_ptr<testclient::TestClient> CareerServer::Connect() const {
  return std::make_unique<testclient::TestClient>("127.0.0.1", port_);
}

std::string CareerServer::Log() const {
  std::ifstream file(folder_.path() / "core-server.log", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool CareerServer::WaitForLogLine(const std::string& text) const {
  return WaitFor([&] { return Log().find(text) != std::string::npos; });
}

}  // namespace vek::test
