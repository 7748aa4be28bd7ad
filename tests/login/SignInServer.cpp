/*
 * Builds a WholeServer set up for sign-in tests and forwards most calls to it; the rest read the
 * handler table the server hands back while it is being built, or the identity database in its
 * folder. Options is called from the constructor's initializer list, and its lambdas capture this,
 * so handlers_ is set and prepare receives this SignInServer while server_ is still being
 * constructed.
 */
#include "login/SignInServer.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "wire/rivo/HandlerSystem.h"

namespace vek::test {

WholeServerOptions SignInServer::Options(const Prepare& prepare) {
  WholeServerOptions options;
  options.roles_stub = true;
  options.telemetry_stub = true;
  options.accounts = AccountsStub::Checking;
  options.work_in_folder = true;
  // Keeps the handler table for QueuedSignIns, which reads through handlers_ and so relies on this
  // hook having run.
  options.extra_handlers = [this](rivo::HandlerSystem& handlers) { handlers_ = &handlers; };
  options.configure = [this, prepare](server::CoreServerConfig& config, WholeServer& whole) {
    // Tests wait on events for as long as they need; silence must not end their connections.
    config.purgatory.enabled = false;
    // Every roles GET is answered with 200 and kVipRole before prepare runs, so a prepare can
    // still set a different answer.
    whole.Roles().AnswerGets(200, kVipRole);
    if (prepare) prepare(config, *this);
  };
  return options;
}

SignInServer::SignInServer(const Prepare& prepare) : server_("the sign-in server", Options(prepare)) {}

std::unique_ptr<testclient::TestClient> SignInServer::Connect() const {
  return server_.Connect();
}

std::unique_ptr<testclient::TestClient> SignInServer::Connect(
    const testclient::ClientOptions& options) const {
  return server_.Connect(options);
}

std::uint16_t SignInServer::Port() const {
  return server_.Port();
}

const server::ServerServices& SignInServer::Services() const {
  return server_.Services();
}

void SignInServer::WriteFile(const std::string& name, const std::string& text) const {
  server_.WriteFile(name, text);
}

std::string SignInServer::Log() const {
  return server_.Log();
}

bool SignInServer::WaitForLogLine(const std::string& text) const {
  return server_.WaitForLogLine(text);
}

void SignInServer::CreateAccount(const std::string& name, const std::string& password,
                                 gpauth::AuthAccessLevelType level) {
  Accounts().Add(name, password, level);
}

std::size_t SignInServer::QueuedSignIns() const {
  return handlers_->WaitingWork(rivo::RunsOn::BackendWait);
}

std::size_t SignInServer::AccountChecks() const {
  return server_.CheckingAccounts().Checks();
}

std::vector<RelationshipRow> SignInServer::Relationships() const {
  // The database is opened read-only, and rows come back in id order so they compare against a
  // list written in sign-in order.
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
