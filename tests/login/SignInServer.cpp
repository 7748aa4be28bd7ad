#include "login/SignInServer.h"

#include <fstream>
#include <stdexcept>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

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
  server_ = std::make_unique<WholeServer>(Folder(), config, "the sign-in server");
}

SignInServer::~SignInServer() {
  roles_.Release();
  accounts_.ReleaseStalled();
}

std::unique_ptr<testclient::TestClient> SignInServer::Connect() const {
  return server_->Connect();
}

std::unique_ptr<testclient::TestClient> SignInServer::Connect(const testclient::ClientOptions& options) const {
  return std::make_unique<testclient::TestClient>("127.0.0.1", server_->Port(), options);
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
  return server_->Log();
}

bool SignInServer::WaitForLogLine(const std::string& text) const {
  return server_->WaitForLogLine(text);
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

namespace vek::test {

std::uint16_t SignInServer::Port() const {
  return server_->Port();
}

std::size_t SignInServer::AccountChecks() const {
  return accounts_.Checks();
}

}  // namespace vek::test
