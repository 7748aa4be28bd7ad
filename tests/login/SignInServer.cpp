#include "login/SignInServer.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/ConfigFile.h"
#include "server/CoreServer.h"
#include "support/WaitFor.h"

namespace vek::test {

SignInServer::SignInServer(const Prepare& prepare) {
  server::CoreServerConfig config;
  config.auth.method = "remote";
  config.auth.remote.apiUrl = "127.0.0.1";
  config.auth.remote.apiPort = accounts_.Port();
  config.bans.dbPath = (Folder() / "bans.sqlite").string();
  config.identity.relationshipDbPath = (Folder() / "identity.sqlite").string();
  config.resources.resourcesRoot = (Folder() / "resources").string();
  std::filesystem::create_directories(Folder() / "races");
  config.racing.raceInfoSetPath = (Folder() / "races").string();
  config.racing.gamemodeDefinitionsConfigPath = (Folder() / "gamemodes.json").string();
  config.roles.apiUrl = "127.0.0.1";
  config.roles.apiPort = roles_.Port();
  config.telemetry.hostname = "127.0.0.1";
  config.telemetry.port = telemetry_.Port();
  // Tests wait on events for as long as they need; silence must not end their connections.
  config.purgatory.enabled = false;
  roles_.AnswerGets(200, kVipRole);
  if (prepare) prepare(config, *this);
  WriteFile("core-server.json", ConfigDocumentText(config));

  // No versioning service: the update check is skipped.
  ::unsetenv("VEK_VERSIONING_URL");
  server::CoreServerOptions options;
  options.config_path = (Folder() / "core-server.json").string();
  options.log_path = (Folder() / "core-server.log").string();
  options.game_port = 0;
  options.game_address = "127.0.0.1";
  server_ = server::MakeCoreServer(std::move(options));
  loop_ = std::thread([this] { server_->RunLoop(); });
  if (!WaitFor([this] { return server_->GamePort() != 0; })) {
    server_->Stop();
    loop_.join();
    throw std::runtime_error("the sign-in server did not start");
  }
  port_ = server_->GamePort();
}

SignInServer::~SignInServer() {
  roles_.Release();
  server_->Stop();
  loop_.join();
  server_.reset();
}

std::unique_ptr<testclient::TestClient> SignInServer::Connect() const {
  return std::make_unique<testclient::TestClient>("127.0.0.1", port_);
}

const server::ServerServices& SignInServer::Services() const {
  return server_->Services();
}

void SignInServer::WriteFile(const std::string& name, const std::string& text) const {
  std::ofstream file(Folder() / name, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + name);
}

std::string SignInServer::Log() const {
  std::ifstream file(Folder() / "core-server.log", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool SignInServer::WaitForLogLine(const std::string& text) const {
  return WaitFor([&] { return Log().find(text) != std::string::npos; });
}

std::vector<RelationshipRow> SignInServer::Relationships() const {
  SQLite::Database database((Folder() / "identity.sqlite").string(), SQLite::OPEN_READONLY);
  SQLite::Statement query(database, "SELECT name, ip, hwid FROM relationships ORDER BY id");
  std::vector<RelationshipRow> rows;
  while (query.executeStep()) {
    rows.push_back(
        {query.getColumn(0).getString(), query.getColumn(1).getString(), query.getColumn(2).getString()});
  }
  return rows;
}

}  // namespace vek::test

namespace vek::test {

void SignInServer::CreateAccount(const std::string& name, const std::string& password,
                                 gpauth::AuthAccessLevelType level) {
  accounts_.Add(name, password, level);
}

}  // namespace vek::test
