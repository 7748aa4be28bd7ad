/*
 * Composes one server's services and its command modules. BuildServerServices fills a
 * ServerServices field by field in dependency order, handing each constructor the logger, the
 * clock, its configuration section, its backend endpoint and services already set, and passes most
 * through Creation so each gets a log line. It then registers the race modes, starts the watchdog
 * when enabled and adds the end-of-connection listeners. BuildWebApi runs partway through, over
 * the services set so far. BuildCommandModules dereferences s.career, so it runs on finished
 * services.
 */
#include "server/ServerServices.h"

#include <string_view>
#include <utility>

#include <spdlog/logger.h>

#include "admincmd/AdminCommandModule.h"
#include "admincmd/DeveloperCommandModule.h"
#include "career/ICareerService.h"
#include "career/OnlineCareerService.h"
#include "career/RemoteCareerService.h"
#include "careercmd/OnlineCareerCommandModule.h"
#include "careercmd/PaymentsInFlight.h"
#include "careercmd/WelcomeDialog.h"
#include "chat/AnnouncementService.h"
#include "chat/ChatService.h"
#include "chat/CommandService.h"
#include "chat/DialogService.h"
#include "core/ConnectionPurgatory.h"
#include "core/EndpointConfigs.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/RelayBudget.h"
#include "http/TelemetryService.h"
#include "http/WatchdogBridge.h"
#include "login/AdministratorRights.h"
#include "login/AdminsFile.h"
#include "login/BanService.h"
#include "login/FailedAttemptLimiter.h"
#include "login/IdentityService.h"
#include "login/RoleService.h"
#include "login/SignInRegistry.h"
#include "login/StockCategories.h"
#include "login/gpauth/IAuthService.h"
#include "racing/LobbyService.h"
#include "racing/RaceGamemodes.h"
#include "webapi/WebApiHandlers.h"
#include "webapi/WebApiRouteTable.h"
#include "webapi/WebApiRoutes.h"
#include "webapi/WebApiServer.h"
#include "wire/rivo/DualConnection.h"
#include "world/ResourceService.h"
#include "world/SpeedtrapManager.h"
#include "world/SyncBroadcaster.h"
#include "world/TimesyncSystem.h"
#include "world/VerificationService.h"

namespace vek::server {

namespace {

// Logs the creation of one service under its class name and hands it on.
class Creation {
 public:
  explicit Creation(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}

  // A template, so each service comes back as the same std::shared_ptr<T> it went in as and keeps
  // its exact type for the field it is assigned to; name is only written to the log and is never
  // checked against T.
  template <class T>
  std::shared_ptr<T> operator()(std::string_view name, std::shared_ptr<T> service) const {
    logger_->info("vek::ServiceInjector => Created {}", name);
    return service;
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
};

// The web API serves a resource's bytes and needs nothing else of the resource service.
WebApiHandlers::ResourceLookup ResourceContentsOf(const std::shared_ptr<ResourceService>& resources) {
  // The lambda copies the shared pointer, so the resource service stays alive for as long as this
  // lookup exists.
  return [resources](std::string_view key) -> std::shared_ptr<const std::vector<std::uint8_t>> {
    const std::shared_ptr<const ResourceData> found = resources->FindResource(key);
    // An unknown key answers with an empty pointer, not an error.
    if (!found) return nullptr;
    // The aliasing constructor: the result points at contents but shares ownership of the whole
    // ResourceData, so the bytes stay valid while a request holds them, even after the resource
    // service no longer holds that resource.
    return {found, &found->contents};
  };
}

// The web API's routes over the services built so far, served on the port the options choose.
std::shared_ptr<WebApiServer> BuildWebApi(const CoreServerConfig& config, const ServerServices& s,
                                          const std::shared_ptr<gpauth::IAuthService>& auth,
                                          const WebApiThreads& threads, std::optional<std::uint16_t> port,
                                          const std::shared_ptr<spdlog::logger>& logger,
                                          const std::shared_ptr<const Clock>& clock) {
  // Reads s.network, s.failed_sign_ins and s.resources, so BuildWebApi must be called after those
  // fields are set.
  const auto handlers = std::make_shared<const WebApiHandlers>(
      config.auth, config.multiplayer, config.verification, s.network, auth, s.failed_sign_ins,
      ResourceContentsOf(s.resources), logger, clock);
  auto routes = std::make_shared<WebApiRoutes>(
      WebApiRouteTable(handlers), WebApiPools{threads.workers, threads.backend_waits}, logger, clock);
  // A copy of the section, so the port override below changes only this web API and leaves config
  // as it was; with no port given, the configured apiPort stands.
  WebApiConfig webapi = config.webapi;
  if (port) webapi.apiPort = *port;
  return std::make_shared<WebApiServer>(webapi, std::move(routes), logger, clock);
}

}  // namespace

// The order is the order in which the services depend on each other; a service's threads start
// in its constructor, so they start in this order too.
ServerServices BuildServerServices(const CoreServerConfig& config, const BackendAddresses& addresses,
                                   const std::shared_ptr<spdlog::logger>& logger,
                                   const std::shared_ptr<gpauth::IAuthService>& auth,
                                   const std::shared_ptr<const Clock>& clock,
                                   const WebApiThreads& web_api_threads,
                                   std::optional<std::uint16_t> web_api_port) {
  const Creation created(logger);

  // Each later constructor reads fields assigned above it. Moving a line above a service it reads
  // would pass an empty pointer rather than fail to build.
  ServerServices s;
  s.network = created("vek::server::NetworkService", std::make_shared<NetworkService>());
  s.commands = created("vek::server::CommandService", std::make_shared<CommandService>());
  s.bans = created("vek::server::BanService", std::make_shared<BanService>(config.bans, clock, logger));
  s.telemetry =
      created("vek::server::TelemetryService",
              std::make_shared<TelemetryService>(addresses.Endpoint(Backend::Telemetry), logger, clock));
  s.players = created("vek::server::PlayerService",
                      std::make_shared<PlayerService>(logger, s.network, s.bans, s.telemetry, clock));
  s.lobbies = created("vek::server::LobbyService",
                      std::make_shared<LobbyService>(s.network, logger, config.racing, clock));
  s.sync_broadcaster = created("vek::server::SyncBroadcaster",
                               std::make_shared<SyncBroadcaster>(config.sync, s.network, clock, logger));
  s.timesync = created("vek::server::TimesyncSystem",
                       std::make_shared<TimesyncSystem>(config.lighting, logger, s.network, clock));
  s.resources =
      created("vek::server::ResourceService", std::make_shared<ResourceService>(logger, config.resources));
  // Set before the web API, which reads it. It is made without Creation, so no creation line is
  // logged; the same holds for relay, career_sign_in, sign_ins and administrator_rights.
  s.failed_sign_ins = std::make_shared<FailedAttemptLimiter>();
  s.web_api = created("vek::server::WebApiServer",
                      BuildWebApi(config, s, auth, web_api_threads, web_api_port, logger, clock));
  // Set before chat, whose constructor takes it.
  s.relay = std::make_shared<RelayBudget>(logger, s.network, clock);
  s.chat = created("vek::server::ChatService",
                   std::make_shared<ChatService>(logger, s.network, s.players, s.relay));
  s.speedtraps =
      created("vek::server::SpeedtrapManager", std::make_shared<SpeedtrapManager>(config.speedtraps));
  s.verification =
      created("vek::server::VerificationService",
              std::make_shared<VerificationService>(
                  config.verification, logger,
                  RemoteRestrictionSource{.endpoint = addresses.Endpoint(Backend::RestrictionRules)}));
  s.announcements =
      created("vek::server::AnnouncementService",
              std::make_shared<AnnouncementService>(logger, s.chat, s.network, config.announcements, clock));
  s.roles =
      created("vek::server::RoleService", std::make_shared<RoleService>(addresses.Endpoint(Backend::Roles)));
  s.identities = created("vek::server::IdentityService",
                         std::make_shared<IdentityService>(config.identity, IdentityBounds{}, logger));
  // The career web API is wired under its interface.
  s.career_api =
      created("vek::career::RemoteCareerService",
              std::shared_ptr<career::ICareerService>(
                  std::make_shared<career::RemoteCareerService>(addresses.Endpoint(Backend::Career))));
  // A player's stock vehicles follow the player's role.
  s.career = created("vek::server::OnlineCareerService",
                     std::make_shared<OnlineCareerService>(
                         config.career, s.career_api, logger, [roles = s.roles](std::string_view username) {
                           // Called with each username the career asks about; the capture shares
                           // ownership of the role service for as long as this function exists.
                           return GetStockCategoriesForPlayer(*roles, username);
                         }));
  s.dialogs = created("vek::server::DialogService", std::make_shared<DialogService>(logger, clock));
  // Uses s.career and s.dialogs, both set above, and is stored under the sign-in step interface.
  s.career_sign_in = std::make_shared<WelcomeDialog>(
      logger, s.career, s.dialogs, WelcomeLinks{config.career.communityPage, config.career.supporterPage},
      config.career.coinPurchasePage);
  // The race modes are handed the services they use, the last of which exists from here on; no
  // lobby, and so no race mode, is made before the server takes connections.
  RegisterRaceGamemodes(s.lobbies->Gamemodes(), RaceArea{s.players, s.verification, s.dialogs, s.career});
  s.watchdog = created("vek::watchdog::WatchdogBridge",
                       std::make_shared<watchdog::WatchdogBridge>(addresses.KeepAlive()));
  // The bridge is made whether or not the watchdog is enabled, so s.watchdog is never empty; only
  // the keep-alive loop depends on the setting.
  if (config.watchdog.enabled) s.watchdog->Start(watchdog::kKeepAlivePeriod, clock, logger);

  s.sign_ins = std::make_shared<SignInRegistry>(config.auth, logger);
  s.administrator_rights = std::make_shared<AdministratorRights>(auth, std::string(kAdminsFilePath));
  // purgatory is the only field of s that can be left empty, so code using it must check it first.
  if (config.purgatory.enabled) {
    s.purgatory =
        created("vek::server::ConnectionPurgatory",
                std::make_shared<ConnectionPurgatory>(config.purgatory, logger, s.network, s.players, clock));
  }

  // The order in which a connection's end is told: reported, out of its lobby, then announced as
  // gone to the others.
  s.network->AddEndListener(s.telemetry);
  s.network->AddEndListener(s.lobbies);
  s.network->AddEndListener(s.players);
  // A connection that ends leaves no dialog pending.
  s.network->AddEndListener(s.dialogs);
  // When a constructor above throws, the exception leaves this function and the shared pointers
  // already in s are released with it, so no half-built set is returned.
  return s;
}

// Dereferences s.career, so the services must come from BuildServerServices first.
CommandModules BuildCommandModules(const ServerServices& s, const std::shared_ptr<spdlog::logger>& logger,
                                   const CareerConfig& career,
                                   const std::shared_ptr<IModerationBanStore>& moderation_bans) {
  const Creation created(logger);
  CommandModules built;
  built.modules.push_back(
      created("vek::server::DeveloperCommandModule",
              std::make_shared<DeveloperCommandModule>(logger, s.chat, s.players, s.roles, s.resources,
                                                       s.verification, s.lobbies)));
  // Bans go through moderation_bans rather than s.bans, so a wrapper passed by the caller sees
  // every administrator ban; modules keeps the order of these push_back calls.
  built.modules.push_back(
      created("vek::server::AdminCommandModule",
              std::make_shared<AdminCommandModule>(logger, s.chat, s.players, s.identities, moderation_bans,
                                                   s.verification, s.network, s.administrator_rights)));
  // Checked once, as the modules are built; when the career is disabled, no career commands are
  // registered.
  if (s.career->IsEnabled()) {
    // Each call makes a new PaymentsInFlight over the career's Settling().
    built.modules.push_back(
        created("vek::server::OnlineCareerCommandModule",
                std::make_shared<OnlineCareerCommandModule>(
                    logger, s.chat, s.dialogs, s.career, s.players, s.identities, career.coinPurchasePage,
                    std::make_shared<PaymentsInFlight>(s.career->Settling()))));
  }
  return built;
}

}  // namespace vek::server
