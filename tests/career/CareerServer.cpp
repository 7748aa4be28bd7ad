#include "career/CareerServer.h"

#include <filesystem>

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
  server_ = std::make_unique<WholeServer>(folder_.path(), config, "the career server");
}

CareerServer::~CareerServer() {
  roles_.Release();
}

const server::ServerServices& CareerServer::Services() const {
  return server_->Services();
}

std::unique_ptr<testclient::TestClient> CareerServer::Connect() const {
  return server_->Connect();
}

std::string CareerServer::Log() const {
  return server_->Log();
}

bool CareerServer::WaitForLogLine(const std::string& text) const {
  return server_->WaitForLogLine(text);
}

}  // namespace vek::test
