/*
 * Runs a CoreServer inside the test process. Start lays out the requested stubs, writes
 * core-server.json into the folder, builds the server and runs its loop on its own thread until
 * the game port is known. The destructor releases requests the stubs hold, then stops and joins
 * the loop before the server goes. The accessors read the folder's log, hand out loopback clients
 * and reach the stubs, throwing when a stub was not requested.
 */
#include "support/WholeServer.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "core/ConfigFile.h"
#include "core/NetworkService.h"
#include "server/CoreServer.h"
#include "support/WaitFor.h"

namespace vek::test {

void UseRemoteAccounts(server::CoreServerConfig& config, std::uint16_t port) {
  config.auth.method = "remote";
  config.auth.remote.apiUrl = "127.0.0.1";
  config.auth.remote.apiPort = port;
}

server::CoreServerConfig WholeServerConfig(const std::filesystem::path& folder) {
  server::CoreServerConfig config;
  config.auth.local.dbPath = (folder / "accounts.sqlite").string();
  config.bans.dbPath = (folder / "bans.sqlite").string();
  config.identity.relationshipDbPath = (folder / "identity.sqlite").string();
  config.resources.resourcesRoot = (folder / "resources").string();
  // The race folder is created here because the configuration only names it.
  std::filesystem::create_directories(folder / "races");
  config.racing.raceInfoSetPath = (folder / "races").string();
  config.racing.gamemodeDefinitionsConfigPath = (folder / "gamemodes" / "default.json").string();
  return config;
}

WholeServer::WholeServer(std::string_view what, WholeServerOptions options)
    : owned_folder_(std::in_place), folder_(owned_folder_->path()) {
  Start(WholeServerConfig(folder_), what, std::move(options));
}

WholeServer::WholeServer(std::filesystem::path folder, const server::CoreServerConfig& config,
                         std::string_view what)
    : WholeServer(std::move(folder), config, what, {}) {}

WholeServer::WholeServer(std::filesystem::path folder, const server::CoreServerConfig& config,
                         std::string_view what, WholeServerOptions options)
    : folder_(std::move(folder)) {
  Start(config, what, std::move(options));
}

void WholeServer::Start(server::CoreServerConfig config, std::string_view what,
                        WholeServerOptions test_options) {
  // This is switched before the server is made, so its relative reads resolve inside folder_ for
  // the fixture's whole life.
  if (test_options.work_in_folder) working_directory_.emplace(folder_);
  if (test_options.roles_stub) {
    roles_ = std::make_unique<HttpBackend>();
    config.roles.apiUrl = "127.0.0.1";
    config.roles.apiPort = roles_->Port();
  }
  if (test_options.telemetry_stub) {
    telemetry_ = std::make_unique<HttpBackend>();
    config.telemetry.hostname = "127.0.0.1";
    config.telemetry.port = telemetry_->Port();
  }
  if (test_options.accounts != AccountsStub::None) {
    std::uint16_t port = 0;
    if (test_options.accounts == AccountsStub::Answering) {
      answering_accounts_ = std::make_unique<HttpBackend>();
      port = answering_accounts_->Port();
    } else {
      checking_accounts_ = std::make_unique<AccountsBackend>();
      port = checking_accounts_->Port();
    }
    UseRemoteAccounts(config, port);
  }
  // configure runs after the stubs exist, so it can read their ports, and it can still override
  // anything set above, such as the accounts port.
  if (test_options.configure) test_options.configure(config, *this);
  {
    std::string text = ConfigDocumentText(config);
    // The text is parsed and re-dumped with four-space indentation only when edit_document is set;
    // otherwise ConfigDocumentText's output is written unchanged.
    if (test_options.edit_document) {
      nlohmann::json document = nlohmann::json::parse(text);
      test_options.edit_document(document);
      text = document.dump(4);
    }
    std::ofstream file(folder_ / "core-server.json", std::ios::binary | std::ios::trunc);
    file << text;
    // The stream's state after the write catches both a file that would not open and a failed
    // write.
    if (!file) throw std::runtime_error("cannot write the configuration of " + std::string(what));
  }
  // No versioning service: the update check is skipped.
  ::unsetenv("VEK_VERSIONING_URL");
  server::CoreServerOptions options;
  options.config_path = (folder_ / "core-server.json").string();
  options.log_path = (folder_ / "core-server.log").string();
  // Port 0 lets the system choose the game port; it is read back from GamePort once the server
  // listens.
  options.game_port = 0;
  options.game_address = "127.0.0.1";
  options.clock = std::move(test_options.clock);
  options.extra_handlers = std::move(test_options.extra_handlers);
  options.on_datagram_handled = std::move(test_options.on_datagram_handled);
  options.on_datagram_error = std::move(test_options.on_datagram_error);
  options.web_api_port = test_options.web_api_port;
  options.remote_auth_timeouts = test_options.remote_auth_timeouts;
  options.moderation_bans = std::move(test_options.moderation_bans);
  server_ = server::MakeCoreServer(std::move(options));
  loop_ = std::thread([this] {
    server_->RunLoop();
    // Set when RunLoop returns, so the wait below can tell a loop that ended early from one that
    // is merely slow.
    loop_ended_ = true;
  });
  // Fails when no port appears within WaitFor's default thirty seconds or the loop has already
  // ended. Either way the server is stopped and the thread joined before throwing, because
  // destroying a joinable std::thread terminates the program.
  if (!WaitFor([this] { return server_->GamePort() != 0 || loop_ended_; }) || loop_ended_) {
    server_->Stop();
    loop_.join();
    throw std::runtime_error(std::string(what) + " did not start");
  }
  port_ = server_->GamePort();
}

// Stubs are released first so that handlers blocked on their requests return and Stop can finish.
// server_ is then reset ahead of the members' own destruction.
WholeServer::~WholeServer() {
  if (roles_) roles_->Release();
  if (telemetry_) telemetry_->Release();
  if (answering_accounts_) answering_accounts_->Release();
  if (checking_accounts_) checking_accounts_->ReleaseStalled();
  Stop();
  server_.reset();
}

void WholeServer::Stop() {
  server_->Stop();
  // joinable guards the join when the destructor runs after a test already called Stop.
  if (loop_.joinable()) loop_.join();
}

const server::ServerServices& WholeServer::Services() const {
  return server_->Services();
}

std::unique_ptr<testclient::TestClient> WholeServer::Connect() const {
  return std::make_unique<testclient::TestClient>("127.0.0.1", port_);
}

std::unique_ptr<testclient::TestClient> WholeServer::Connect(const testclient::ClientOptions& options) const {
  return std::make_unique<testclient::TestClient>("127.0.0.1", port_, options);
}

void WholeServer::WriteFile(const std::string& name, const std::string& text) const {
  std::ofstream file(folder_ / name, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + name);
}

namespace {

template <class Stub>
Stub& Asked(const std::unique_ptr<Stub>& stub, const char* name) {
  // A logic_error, because asking for a stub the options did not request is a mistake in the test
  // itself.
  if (!stub) throw std::logic_error(std::string("this whole server was built without the ") + name + " stub");
  return *stub;
}

}  // namespace

HttpBackend& WholeServer::Roles() const {
  return Asked(roles_, "roles");
}

HttpBackend& WholeServer::Telemetry() const {
  return Asked(telemetry_, "telemetry");
}

HttpBackend& WholeServer::AnsweringAccounts() const {
  return Asked(answering_accounts_, "answering accounts");
}

AccountsBackend& WholeServer::CheckingAccounts() const {
  return Asked(checking_accounts_, "checking accounts");
}

std::shared_ptr<rivo::DualConnection> WholeServer::Connection(std::uint32_t id) const {
  return server_->Services().network->GetConnectionById(id);
}

std::string WholeServer::Log() const {
  // Re-reads the whole file on each call; when the log does not exist yet, nothing is copied and
  // the result is empty.
  std::ifstream file(folder_ / "core-server.log", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::string> WholeServer::LogLines() const {
  std::vector<std::string> lines;
  std::istringstream text(Log());
  for (std::string line; std::getline(text, line);) {
    // A trailing carriage return is dropped so lines written with CRLF endings compare equal.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // "[time] [logger] [level] text": the logger is the server's name, which has no "] [".
    const auto time_end = line.find("] [");
    // For "[12:00:01] [vek] [info] Ready", time_end is found after the time and name_end after
    // "vek", and substr(name_end + 2) yields "[info] Ready". Lines without two separators are
    // skipped.
    const auto name_end = time_end == std::string::npos ? time_end : line.find("] [", time_end + 3);
    if (name_end == std::string::npos) continue;
    lines.push_back(line.substr(name_end + 2));
  }
  return lines;
}

bool WholeServer::LogHasLine(const std::string& line) const {
  const auto lines = LogLines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool WholeServer::WaitForLogLine(const std::string& text) const {
  // Matches text anywhere in the log, even across lines, and re-reads the file on every poll.
  return WaitFor([&] { return Log().find(text) != std::string::npos; });
}

}  // namespace vek::test
