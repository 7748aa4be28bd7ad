#pragma once
// The services of one server, built in one place. Each is created once, after the services it
// needs, and belongs to the server that built it: two servers in one process share nothing.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/fwd.h>

#include "core/BackendAddresses.h"
#include "core/Clock.h"
#include "core/CoreServerConfig.h"

namespace gpauth {
class IAuthService;
}  // namespace gpauth

namespace rivo {
class FairWorkPool;
}  // namespace rivo

namespace vek::career {
class ICareerService;
}  // namespace vek::career

namespace vek::watchdog {
class WatchdogBridge;
}  // namespace vek::watchdog

namespace vek::server {

class AdministratorRights;
class NetworkService;
class CommandService;
class BanService;
class TelemetryService;
class PlayerService;
class LobbyService;
class SyncBroadcaster;
class TimesyncSystem;
class ResourceService;
class WebApiServer;
class FailedAttemptLimiter;
class ChatService;
class RelayBudget;
class SpeedtrapManager;
class VerificationService;
class AnnouncementService;
class RoleService;
class IdentityService;
class OnlineCareerService;
class DialogService;
class ConnectionPurgatory;
class SignInRegistry;
class ICommandModule;
class ICareerSignInStep;
class IModerationBanStore;
struct CareerConfig;

// Where the web API's resources and account checks run; its connections have an event loop of
// their own. Both are required.
struct WebApiThreads {
  std::shared_ptr<rivo::FairWorkPool> workers;
  // The account check waits on the authentication backend here, beside the sign-ins.
  std::shared_ptr<rivo::FairWorkPool> backend_waits;
};

struct ServerServices {
  std::shared_ptr<NetworkService> network;
  std::shared_ptr<CommandService> commands;
  std::shared_ptr<BanService> bans;
  std::shared_ptr<TelemetryService> telemetry;
  std::shared_ptr<PlayerService> players;
  std::shared_ptr<LobbyService> lobbies;
  std::shared_ptr<SyncBroadcaster> sync_broadcaster;
  std::shared_ptr<TimesyncSystem> timesync;
  std::shared_ptr<ResourceService> resources;
  // Failed sign-ins of the web API's account check and of the game port's handshake, counted as one.
  std::shared_ptr<FailedAttemptLimiter> failed_sign_ins;
  std::shared_ptr<WebApiServer> web_api;
  // What players make the server relay to each other: chat and vehicle changes draw on it alike.
  std::shared_ptr<RelayBudget> relay;
  std::shared_ptr<ChatService> chat;
  std::shared_ptr<SpeedtrapManager> speedtraps;
  std::shared_ptr<VerificationService> verification;
  std::shared_ptr<AnnouncementService> announcements;
  std::shared_ptr<RoleService> roles;
  std::shared_ptr<IdentityService> identities;
  std::shared_ptr<career::ICareerService> career_api;
  std::shared_ptr<OnlineCareerService> career;
  std::shared_ptr<DialogService> dialogs;
  std::shared_ptr<watchdog::WatchdogBridge> watchdog;
  std::shared_ptr<SignInRegistry> sign_ins;
  // The career's greeting at sign-in, which the sign-in runs only while the career is on.
  std::shared_ptr<ICareerSignInStep> career_sign_in;
  // Empty unless the purgatory section is enabled.
  std::shared_ptr<ConnectionPurgatory> purgatory;
  // Who holds administrator rights without being signed in, which a /ban leaves out.
  std::shared_ptr<AdministratorRights> administrator_rights;
};

// Builds every service in its creation order, logging "vek::ServiceInjector => Created <class>" for
// each, and lets the services that must hear of a connection's end listen for it. Service threads
// start as their services are created. A constructor that throws ends the build with its error.
// Every service that tells time takes it from clock; every backend client its endpoint from
// addresses, and a backend without a host is never called.
ServerServices BuildServerServices(const CoreServerConfig& config, const BackendAddresses& addresses,
                                   const std::shared_ptr<spdlog::logger>& logger,
                                   const std::shared_ptr<gpauth::IAuthService>& auth,
                                   const std::shared_ptr<const Clock>& clock,
                                   const WebApiThreads& web_api_threads,
                                   std::optional<std::uint16_t> web_api_port = std::nullopt);

struct CommandModules {
  // In their registration order.
  std::vector<std::shared_ptr<ICommandModule>> modules;
};

// The command modules; the career module only while the online career is on. The career section
// gives the shop's coin page; the administrators' commands write their bans through
// moderation_bans (the services' ban service, unless a program running the server wraps it).
CommandModules BuildCommandModules(const ServerServices& services,
                                   const std::shared_ptr<spdlog::logger>& logger, const CareerConfig& career,
                                   const std::shared_ptr<IModerationBanStore>& moderation_bans);

}  // namespace vek::server
