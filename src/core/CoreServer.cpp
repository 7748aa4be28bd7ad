#include "core/CoreServer.h"

#include <spdlog/spdlog.h>
#include <cstdlib>
#include <iostream>

#include "core/Logger.h"
#include "core/UpdateCheck.h"

namespace vek::server {

std::optional<AuthBackend> ChooseAuthBackend(const AuthConfig& auth) {
  if (!auth.enabled) return std::nullopt;
  if (auth.method == "local") return AuthBackend::Local;
  if (auth.method == "remote") return AuthBackend::Remote;
  return std::nullopt;
}

CoreServer::CoreServer(const std::string& configPath, const std::string& logPath)
    : workGuard_(boost::asio::make_work_guard(io_)),
      ioThreads_(io_, kIoThreadCount),
      acceptor_(io_),
      peerSocket_(io_) {
  configFile_.emplace(configPath, CoreServerConfig{});
  logger_ = MakeServerLogger(configFile_->Config().multiplayer.serverName, logPath);
  logger_->info("Initializing...");

  CheckForUpdate();
  ChooseAuthentication();

  // --- Service wiring: every service is requested here once, in its fixed order, and created
  // --- on its first request after the services it depends on; then the purgatory when enabled.

  ApplyRconPasswordRule();

  // --- Then: the server resources, the career stock list and the command modules.
}

CoreServer::~CoreServer() {
  // The registry would otherwise keep the logger of a server that is gone.
  if (logger_ && spdlog::get(logger_->name()) == logger_) spdlog::drop(logger_->name());
}

CoreServerConfig CoreServer::GetConfig() const {
  return configFile_->Config();
}

void CoreServer::CheckForUpdate() {
  const std::optional<std::string> url = VersioningUrlFromEnvironment();
  if (!url) return;
  const VersionVerdict verdict = QueryVersioningService(*url);
  if (verdict.kind != VersionVerdict::Kind::Outdated) return;

  logger_->error("FATAL ERROR: This VEK server executable is outdated! Latest version: {}", verdict.current);
  logger_->error("You're going to have to re-download the server executable for your platform");
  logger_->error("and replace the vek-server file in this folder with the newly downloaded one.");
  logger_->error("Hit ENTER to open the new server download page: {}", verdict.link);
  logger_->flush();
  // The link came from the network: it is shown, never handed to a shell or another program.
  WaitForEnter(std::cin);
  std::exit(-1);
}

void CoreServer::ChooseAuthentication() {
  const AuthConfig& auth = configFile_->Config().auth;
  const std::optional<AuthBackend> backend = ChooseAuthBackend(auth);
  if (!backend) return;

  // --- The backend itself is created here: the accounts database for "local" (serving as both
  // --- authentication and account service), the remote authentication API for "remote".
  logger_->info("Using GPAuth with method '{}'", auth.method);
  if (*backend == AuthBackend::Remote && auth.remote.apiToken == kDefaultRemoteAuthToken) {
    logger_->warn(
        "auth.remote.apiToken still holds the built-in token! Set the token of your authentication service "
        "in your "
        "server config.");
  }
}

void CoreServer::ApplyRconPasswordRule() {
  MultiplayerConfig& multiplayer = configFile_->Config().multiplayer;
  if (!multiplayer.rconEnabled || multiplayer.rconPassword != kDefaultRconPassword) return;
  logger_->warn("Please change the RCON password in your server config! RCON login disabled.");
  multiplayer.rconEnabled = false;
  configFile_->Save();
}

std::shared_ptr<CoreServer> MakeCoreServer(const std::string& configPath, const std::string& logPath) {
  return std::make_shared<CoreServer>(configPath, logPath);
}

}  // namespace vek::server
