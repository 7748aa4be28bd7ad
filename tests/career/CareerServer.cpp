#include "career/CareerServer.h"

#include <filesystem>

namespace vek::test {

CareerServer::CareerServer(const Prepare& prepare) {
  server::CoreServerConfig config;
  // The career needs verified names: the remote authentication service is asked, and says yes.
  config.auth.enabled = true;
  config.auth.method = "remote";
  config.auth.remote.apiUrl = "127.0.0.1";
  config.auth.remote.apiPort = accounts_.Port();
  accounts_.AnswerPosts(200, R"({"status":200,"auth_status":"Success","message":"Succesfully authorized!",)"
                             R"("account_id":1,"access_level":"Regular"})");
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
  accounts_.Release();
}

const server::ServerServices& CareerServer::Services() const {
  return server_->Services();
}

std::unique_ptr<testclient::TestClient> CareerServer::Connect() const {
  return server_->Connect();
}

std::unique_ptr<testclient::TestClient> CareerServer::ConnectFrom(const std::string& local_address) const {
  testclient::ClientOptions options;
  options.tcp_local_address = local_address;
  options.udp_local_address = local_address;
  return std::make_unique<testclient::TestClient>("127.0.0.1", server_->Port(), options);
}

std::string CareerServer::Log() const {
  return server_->Log();
}

bool CareerServer::WaitForLogLine(const std::string& text) const {
  return server_->WaitForLogLine(text);
}

}  // namespace vek::test
