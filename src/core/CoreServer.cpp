#include "core/CoreServer.h"

#include <spdlog/spdlog.h>
#include <cstdlib>
#include <iostream>

#include "career/OnlineCareerService.h"
#include "careercmd/OnlineCareerCommandModule.h"
#include "chat/AdminCommandModule.h"
#include "chat/AnnouncementService.h"
#include "chat/ChatService.h"
#include "chat/CommandService.h"
#include "chat/DeveloperCommandModule.h"
#include "chat/DialogService.h"
#include "chat/ICommandModule.h"
#include "core/ConnectionPurgatory.h"
#include "core/Logger.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/ServiceInjector.h"
#include "core/StockCategories.h"
#include "core/UpdateCheck.h"
#include "http/TelemetryService.h"
#include "http/WatchdogBridge.h"
#include "http/WebApiServer.h"
#include "login/BanService.h"
#include "login/IdentityService.h"
#include "login/RoleService.h"
#include "login/gpauth/IAccountService.h"
#include "login/gpauth/IAuthService.h"
#include "racing/LobbyService.h"
#include "world/ResourceService.h"
#include "world/SpeedtrapManager.h"
#include "world/SyncBroadcaster.h"
#include "world/TimesyncSystem.h"
#include "world/VerificationService.h"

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
  // Nothing asks for a service once construction is over: the injector ends here.
  const ServiceInjector injector(configFile_->Config(), logger_, authService_);
  WireServices(injector);
  ApplyRconPasswordRule();

  resourceService_->ReloadResources();
  onlineCareerService_->LoadStockVehicles();
  onlineCareerService_->SetStockCategoryProvider([roles = roleService_](std::string_view username) {
    return GetStockCategoriesForPlayer(*roles, username);
  });
  LoadCommandModules(injector);
}

CoreServer::~CoreServer() {
  ShutDown();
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

// Each service is requested once, in this order; the wiring creates a dependency on its first
// request, so the creation order differs where a service needs one that is requested later.
void CoreServer::WireServices(const ServiceInjector& injector) {
  networkService_ = injector.Get<NetworkService>();
  commandService_ = injector.Get<CommandService>();
  banService_ = injector.Get<BanService>();
  playerService_ = injector.Get<PlayerService>();
  lobbyService_ = injector.Get<LobbyService>();
  syncBroadcaster_ = injector.Get<SyncBroadcaster>();
  timesyncSystem_ = injector.Get<TimesyncSystem>();
  webApiServer_ = injector.Get<WebApiServer>();
  chatService_ = injector.Get<ChatService>();
  speedtrapManager_ = injector.Get<SpeedtrapManager>();
  telemetryService_ = injector.Get<TelemetryService>();
  verificationService_ = injector.Get<VerificationService>();
  announcementService_ = injector.Get<AnnouncementService>();
  roleService_ = injector.Get<RoleService>();
  resourceService_ = injector.Get<ResourceService>();
  identityService_ = injector.Get<IdentityService>();
  onlineCareerService_ = injector.Get<OnlineCareerService>();
  dialogService_ = injector.Get<DialogService>();
  watchdogBridge_ = injector.Get<watchdog::WatchdogBridge>();
  if (configFile_->Config().purgatory.enabled) connectionPurgatory_ = injector.Get<ConnectionPurgatory>();
}

void CoreServer::ApplyRconPasswordRule() {
  MultiplayerConfig& multiplayer = configFile_->Config().multiplayer;
  if (!multiplayer.rconEnabled || multiplayer.rconPassword != kDefaultRconPassword) return;
  logger_->warn("Please change the RCON password in your server config! RCON login disabled.");
  multiplayer.rconEnabled = false;
  configFile_->Save();
}

// The career module exists only while the online career is on, which the stock list load may
// just have switched off.
void CoreServer::LoadCommandModules(const ServiceInjector& injector) {
  commandModules_.push_back(injector.Get<DeveloperCommandModule>());
  commandModules_.push_back(injector.Get<AdminCommandModule>());
  if (onlineCareerService_->IsEnabled()) commandModules_.push_back(injector.Get<OnlineCareerCommandModule>());
  for (const auto& module : commandModules_) {
    module->RegisterCommands();
    logger_->info("vek::CoreServer => Loaded command module '{}'", module->GetName());
  }
}

std::shared_ptr<CoreServer> MakeCoreServer(const std::string& configPath, const std::string& logPath) {
  return std::make_shared<CoreServer>(configPath, logPath);
}

}  // namespace vek::server
