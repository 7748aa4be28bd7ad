#pragma once
// A whole CoreServer inside the test program: its configuration written into its folder (one of
// its own, or the one given), its log kept there, on a port the system picks and without the
// versioning check. It serves from a thread of its own until it is destroyed. Options give what
// a test needs beyond the configuration: the outside services it calls, played by small HTTP
// servers on 127.0.0.1 that it owns, the server's clock, handlers of test packets, a last edit of
// the written file.
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ApiClient.h"
#include "core/Clock.h"
#include "core/CoreServerConfig.h"
#include "server/ServerServices.h"
#include "support/AccountsBackend.h"
#include "support/HttpBackend.h"
#include "support/TempFolder.h"
#include "support/WorkingDirectory.h"
#include "testclient/TestClient.h"

namespace rivo {
class DualConnection;
class HandlerSystem;
}  // namespace rivo

namespace vek::server {
class BanService;
class CoreServer;
class IModerationBanStore;
}  // namespace vek::server

namespace vek::test {

class WholeServer;

// Sets the server to check accounts at the authentication service played on 127.0.0.1 at this port.
void UseRemoteAccounts(server::CoreServerConfig& config, std::uint16_t port);

// Who plays the remote authentication service, which the server is then set to use.
enum class AccountsStub {
  None,
  // An HttpBackend: records every check and answers what it was told to.
  Answering,
  // An AccountsBackend: checks names and passwords against the accounts it was given.
  Checking,
};

struct WholeServerOptions {
  // The roles and telemetry services, played by HttpBackends the server is set to call.
  bool roles_stub = false;
  bool telemetry_stub = false;
  AccountsStub accounts = AccountsStub::None;
  // The folder is the working directory while the server lives: the server reads some files
  // (administrators, rules, tuning prices) relative to it.
  bool work_in_folder = false;
  // Edits the configuration once the folder and the stubs are laid out, before the file is
  // written; the fixture's folder and stubs may be used, its server not yet.
  std::function<void(server::CoreServerConfig&, WholeServer&)> configure;
  // The server's time; the system clock when null.
  std::shared_ptr<const server::Clock> clock;
  // Registers handlers of test packets after the server's own.
  std::function<void(rivo::HandlerSystem&)> extra_handlers;
  // Edits the configuration document just before it is written (keys a config struct lacks,
  // values it would not hold).
  std::function<void(nlohmann::json&)> edit_document;
  // Observe the datagrams that reached a handler and the errors raised while one was handled.
  std::function<void(rivo::DualConnection&)> on_datagram_handled;
  std::function<void(const std::exception&)> on_datagram_error;
  // The web API's port in place of the configured one: by default 0, a free port the system picks
  // (read it from the web API's Port()), so that servers of tests that run side by side never race
  // for one; nullopt for the configured port, for a test that means that one.
  std::optional<std::uint16_t> web_api_port = 0;
  // The remote authentication service's time-outs in place of the server's own; a test that holds
  // its requests at a gate sets them longer than it waits, so that no request ends on the server's
  // time-out before the gate opens, however slowly the test runs.
  std::optional<server::ApiTimeouts> remote_auth_timeouts;
  // The store the administrators' moderation commands write their bans through, made over the
  // server's ban service (which the sign-in checks): a test holds a command there.
  std::function<std::shared_ptr<server::IModerationBanStore>(std::shared_ptr<server::BanService>)>
      moderation_bans;
};

// The default configuration with every file it names inside folder (accounts, bans, identities,
// resources, races, gamemode definitions) and the race folder laid out, so that servers of tests
// that run side by side share nothing.
server::CoreServerConfig WholeServerConfig(const std::filesystem::path& folder);

class WholeServer {
 public:
  // In a folder of its own, with the configuration WholeServerConfig lays out there. Throws,
  // naming what, when the server does not open its game port in time.
  explicit WholeServer(std::string_view what, WholeServerOptions options = {});
  // In the given folder, with the given configuration.
  WholeServer(std::filesystem::path folder, const server::CoreServerConfig& config, std::string_view what);
  WholeServer(std::filesystem::path folder, const server::CoreServerConfig& config, std::string_view what,
              WholeServerOptions options);
  // Releases the requests the stubs hold before the server stops, so that no handler waits on one.
  ~WholeServer();
  WholeServer(const WholeServer&) = delete;
  WholeServer& operator=(const WholeServer&) = delete;

  // Stops the server and waits until its run has ended; the server and its services stay to be
  // looked at until the fixture goes.
  void Stop();

  std::uint16_t Port() const { return port_; }
  const server::ServerServices& Services() const;
  std::unique_ptr<testclient::TestClient> Connect() const;
  std::unique_ptr<testclient::TestClient> Connect(const testclient::ClientOptions& options) const;
  // The server's side of a connection by its id; null when there is none (any more).
  std::shared_ptr<rivo::DualConnection> Connection(std::uint32_t id) const;
  const std::filesystem::path& Folder() const { return folder_; }
  // Writes a file into the folder.
  void WriteFile(const std::string& name, const std::string& text) const;

  // The stubs the options asked for; each throws when it was not asked for.
  HttpBackend& Roles() const;
  HttpBackend& Telemetry() const;
  HttpBackend& AnsweringAccounts() const;
  AccountsBackend& CheckingAccounts() const;

  // The log file as it is now; whether a line with this text comes within the time-out.
  std::string Log() const;
  bool WaitForLogLine(const std::string& text) const;
  // The log's lines as "[level] text", without time and logger name; whether one is exactly line.
  std::vector<std::string> LogLines() const;
  bool LogHasLine(const std::string& line) const;

 private:
  void Start(server::CoreServerConfig config, std::string_view what, WholeServerOptions options);

  std::optional<TempFolder> owned_folder_;
  std::filesystem::path folder_;
  std::optional<WorkingDirectory> working_directory_;
  std::unique_ptr<HttpBackend> roles_;
  std::unique_ptr<HttpBackend> telemetry_;
  std::unique_ptr<HttpBackend> answering_accounts_;
  std::unique_ptr<AccountsBackend> checking_accounts_;
  // After the stubs, so that it stops before the services it calls go.
  std::shared_ptr<server::CoreServer> server_;
  std::thread loop_;
  std::atomic<bool> loop_ended_{false};
  std::uint16_t port_ = 0;
};

}  // namespace vek::test
