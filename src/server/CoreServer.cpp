#include "server/CoreServer.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <cstdlib>
#include <iostream>

#include "career/CareerPacketHandlers.h"
#include "career/OnlineCareerService.h"
#include "chat/ChatCommands.h"
#include "chat/ChatHandlers.h"
#include "chat/ChatService.h"
#include "chat/CommandService.h"
#include "chat/DialogService.h"
#include "chat/ICommandModule.h"
#include "core/ClientLogRoads.h"
#include "core/CoreHandlers.h"
#include "core/Logger.h"
#include "core/OpenFileLimit.h"
#include "core/Sha256Hex.h"
#include "core/UpdateCheck.h"
#include "http/TelemetryService.h"
#include "login/BanListCommands.h"
#include "login/BanService.h"
#include "login/LoginHandlers.h"
#include "login/RoleService.h"
#include "login/gpauth/IAccountService.h"
#include "login/gpauth/IAuthService.h"
#include "login/gpauth/remote/RemoteAuthService.h"
#include "login/gpauth/sqlite/SqlAuthService.h"
#include "racing/LobbyHandlers.h"
#include "racing/RaceFiles.h"
#include "server/HandlerAreas.h"
#include "wire/packets/ClientPackets.h"
#include "wire/rivo/FairWorkPool.h"
#include "wire/rivo/HandlerSystem.h"
#include "world/ResourceService.h"
#include "world/TimeCommands.h"
#include "world/TimesyncSystem.h"
#include "world/VehicleHandlers.h"
#include "world/WorldServiceHandlers.h"

namespace vek::server {

std::optional<AuthBackend> ChooseAuthBackend(const AuthConfig& auth) {
  if (!auth.enabled) return std::nullopt;
  if (auth.method == "local") return AuthBackend::Local;
  if (auth.method == "remote") return AuthBackend::Remote;
  return std::nullopt;
}

// g++ 12's release build warns falsely that a string of the defaults may be used uninitialized,
// on the road that unwinds a default member initializer that throws; the record is built once here
// so that the silenced warning covers nothing else.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
const CoreServerConfig& DefaultConfig() {
  static const CoreServerConfig defaults{};
  return defaults;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

CoreServer::CoreServer(CoreServerOptions options)
    : options_(std::move(options)),
      clock_(options_.clock ? options_.clock : SystemClock::Shared()),
      log_roads_(std::make_shared<const ClientLogRoads>(clock_)),
      // Open before the configuration is read, so that a configuration that stops the start
      // reaches the log file too.
      start_log_(options_.start_log ? options_.start_log : MakeServerLogger("", options_.log_path)),
      work_guard_(boost::asio::make_work_guard(io_)),
      io_threads_(io_, kIoThreadCount, start_log_),
      workers_(kWorkerThreadCount),
      backend_waits_(kBackendWaitPlaces),
      backend_wait_pool_(std::make_shared<rivo::FairWorkPool>(backend_waits_.get_executor(),
                                                              kBackendWaitPlaces, kBackendWaitsPerAddress)) {
  config_file_.emplace(options_.config_path, DefaultConfig());
  logger_ = start_log_->clone(config_file_->Config().multiplayer.serverName);
  // The empty name is the default logger's: a server named "" still starts, unregistered.
  if (!spdlog::get(logger_->name())) spdlog::register_logger(logger_);
  config_file_->SetLogger(logger_);
  logger_->info("Initializing...");
  WarnAboutConfiguration();
  // Before any database is made: a server started from the wrong folder leaves none there.
  RequireRaceFolder(config_file_->Config().racing.raceInfoSetPath);
  const OpenFileLimits files = RaiseOpenFileLimit();
  logger_->info("Open files limit: soft {} (was {}), hard {}", files.soft, files.soft_before, files.hard);

  // Every backend's address, the environment's checked here as the file's were when it was read.
  const BackendAddresses addresses(config_file_->Config());
  if (!addresses.WithoutHost().empty()) {
    logger_->info("Backend services without a host, which are never called: {}", addresses.WithoutHost());
  }
  CheckForUpdate(addresses);
  ChooseAuthentication(addresses);
  const WebApiThreads web_api_threads{
      std::make_shared<rivo::FairWorkPool>(workers_.get_executor(), kWorkerThreadCount), backend_wait_pool_};
  services_ = BuildServerServices(config_file_->Config(), addresses, logger_, auth_service_, clock_,
                                  web_api_threads, options_.web_api_port);
  ApplyRconPasswordRule();
  RegisterHandlers();

  services_.resources->ReloadResources();
  services_.career->RequireVerifiedAccounts(ChooseAuthBackend(config_file_->Config().auth).has_value());
  services_.career->LoadStockVehicles();
  RegisterCommands();
}

namespace {

CoreServerOptions OptionsWithFiles(const std::string& config_path, const std::string& log_path) {
  CoreServerOptions options;
  options.config_path = config_path;
  options.log_path = log_path;
  return options;
}

}  // namespace

CoreServer::CoreServer(const std::string& config_path, const std::string& log_path)
    : CoreServer(OptionsWithFiles(config_path, log_path)) {}

CoreServer::~CoreServer() {
  ShutDown();
  // The registry would otherwise keep the logger of a server that is gone.
  if (logger_ && spdlog::get(logger_->name()) == logger_) spdlog::drop(logger_->name());
}

// Mistakes that the configuration's reading lets pass, said once at start, so that an owner does
// not learn of them only from players who cannot sign in.
void CoreServer::WarnAboutConfiguration() {
  for (const std::string& key : config_file_->UnknownKeys()) {
    logger_->warn("Unknown key '{}' in {}; it is kept in the file but has no effect", key,
                  config_file_->Path());
  }
  const AuthConfig& auth = config_file_->Config().auth;
  if (auth.enabled && !ChooseAuthBackend(auth)) {
    logger_->error(
        "auth.method is '{}', but only 'local' or 'remote' are accepted: no authentication backend is used, so every sign-in fails",
        auth.method);
  }
  // Empty means no server password is set; anything else must be the digest the check compares.
  const std::string& server_password = config_file_->Config().multiplayer.serverPassword;
  if (!server_password.empty() && !IsSha256Hex(server_password)) {
    logger_->error(
        "multiplayer.serverPassword must be the SHA-256 of the server password as 64 lower-case hex digits (printf '%s' 'the password' | sha256sum), not the password itself: no password a player sends matches it");
  }
}

void CoreServer::CheckForUpdate(const BackendAddresses& addresses) {
  const std::optional<ApiEndpointConfig>& service = addresses.Endpoint(Backend::Versioning);
  if (!service) return;
  const VersionVerdict verdict = QueryVersioningService(*service);
  // The start goes on, and the owner knows the check was not made, and which step failed.
  if (verdict.kind == VersionVerdict::Kind::Unreachable) {
    logger_->warn("Update check skipped, no answer from the versioning service: {}", verdict.unreachable);
  }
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

void CoreServer::ChooseAuthentication(const BackendAddresses& addresses) {
  const AuthConfig& auth = config_file_->Config().auth;
  const std::optional<AuthBackend> backend = ChooseAuthBackend(auth);
  if (!backend) return;

  // --- The backend itself is created here: the accounts database for "local" (serving as both
  // --- authentication and account service), the remote authentication API for "remote".
  logger_->info("Using GPAuth with method '{}'", auth.method);
  if (*backend == AuthBackend::Local) {
    auto local = std::make_shared<gpauth::sqlite::SqlAuthService>(auth.local.dbPath, logger_);
    auth_service_ = local;
    account_service_ = local;
  }
  if (*backend == AuthBackend::Remote && auth.remote.apiToken == kDefaultRemoteAuthToken) {
    logger_->warn(
        "auth.remote.apiToken still holds the built-in token! Set the token of your authentication service in your server config.");
  }
  if (*backend == AuthBackend::Remote) {
    // The configuration was refused when it was read if this service had no host.
    auth_service_ = std::make_shared<gpauth::remote::RemoteAuthService>(
        addresses.Endpoint(Backend::RemoteAuth).value(),
        options_.remote_auth_timeouts.value_or(gpauth::remote::kRemoteAuthTimeouts));
  }
}

// Every subsystem registers its own handlers; a client packet that none handles is named once at
// start-up, so a missing registration shows in the log instead of as a silent client.
void CoreServer::RegisterHandlers() {
  handlers_ = std::make_shared<rivo::HandlerSystem>(
      SignedPlayerGate(), std::make_shared<rivo::FairWorkPool>(workers_.get_executor(), kWorkerThreadCount),
      backend_wait_pool_);
  const HandlerAreas areas =
      BuildHandlerAreas(services_, logger_, clock_, config_file_->Config(), *log_roads_, auth_service_);
  RegisterCoreHandlers(*handlers_, areas.core);
  RegisterLoginHandlers(*handlers_, areas.login);
  RegisterVehicleHandlers(*handlers_, areas.world);
  RegisterWorldServiceHandlers(*handlers_, areas.world);
  RegisterLobbyHandlers(*handlers_, areas.lobbies);
  RegisterChatHandlers(*handlers_, areas.chat);
  RegisterCareerHandlers(*handlers_, areas.career);
  if (options_.extra_handlers) options_.extra_handlers(*handlers_);

  std::string missing;
  for (const auto& packet : packets::kClientPackets) {
    if (handlers_->Has(packet.type)) continue;
    if (!missing.empty()) missing += ", ";
    missing += fmt::format("{} ({})", packet.name, static_cast<std::uint32_t>(packet.type));
  }
  if (!missing.empty()) logger_->info("vek::CoreServer => Client packets without a handler: {}", missing);
}

void CoreServer::WriteConfigurationBack() {
  if (!config_file_) return;
  try {
    config_file_->Save();
  } catch (const std::exception& e) {
    if (logger_) logger_->error("vek::CoreServer => Could not write the configuration back: {}", e.what());
  }
}

void CoreServer::ApplyRconPasswordRule() {
  MultiplayerConfig& multiplayer = config_file_->Config().multiplayer;
  if (!multiplayer.rconEnabled || multiplayer.rconPassword != kDefaultRconPassword) return;
  logger_->warn("Please change the RCON password in your server config! RCON login disabled.");
  multiplayer.rconEnabled = false;
  config_file_->Save();
}

// Every area's command table, beside the handler tables: each row names who may run its command
// and where it runs. The career module exists only while the online career is on, which the stock
// list load may just have switched off.
void CoreServer::RegisterCommands() {
  CommandService& commands = *services_.commands;
  commands.Register(ChatCommands(*services_.chat, *services_.announcements));
  commands.Register(BanListCommands(*services_.bans));
  if (services_.timesync->Running()) commands.Register(TimeCommands(*services_.timesync));

  const std::shared_ptr<IModerationBanStore> moderation_bans =
      options_.moderation_bans ? options_.moderation_bans(services_.bans) : services_.bans;
  CommandModules built =
      BuildCommandModules(services_, logger_, config_file_->Config().career, moderation_bans);
  command_modules_ = std::move(built.modules);
  for (const auto& module : command_modules_) {
    commands.Register(module->Commands());
    logger_->info("vek::CoreServer => Loaded command module '{}'", module->GetName());
  }
}

std::shared_ptr<CoreServer> MakeCoreServer(const std::string& config_path, const std::string& log_path) {
  return std::make_shared<CoreServer>(config_path, log_path);
}

std::shared_ptr<CoreServer> MakeCoreServer(CoreServerOptions options) {
  return std::make_shared<CoreServer>(std::move(options));
}

}  // namespace vek::server
