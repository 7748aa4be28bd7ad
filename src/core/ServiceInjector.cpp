/*
 * Wires the server's services together and hands out one shared instance of each. Get<T> keeps the
 * first result of Provide<T> in a function-local static. Each Provide specialization first calls
 * Get for the services its constructor takes. It then builds T from those services, the config
 * sections and logger the injector holds, and the endpoint settings its constructor prepared, and
 * passes the result through Created, which logs it. One first request can therefore set off a
 * chain of creations, each service made before whatever needs it. The explicit instantiations at
 * the end are what other files call.
 */
#include "core/ServiceInjector.h"

#include <utility>

#include "career/ICareerService.h"
#include "career/OnlineCareerService.h"
#include "career/RemoteCareerService.h"
#include "careercmd/OnlineCareerCommandModule.h"
#include "chat/AdminCommandModule.h"
#include "chat/AnnouncementService.h"
#include "chat/ChatService.h"
#include "chat/CommandService.h"
#include "chat/DeveloperCommandModule.h"
#include "chat/DialogService.h"
#include "core/ConnectionPurgatory.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "http/TelemetryService.h"
#include "http/WatchdogBridge.h"
#include "http/WebApiServer.h"
#include "login/BanService.h"
#include "login/IdentityService.h"
#include "login/RoleService.h"
#include "login/gpauth/IAuthService.h"
#include "racing/LobbyService.h"
#include "world/ResourceService.h"
#include "world/SpeedtrapManager.h"
#include "world/SyncBroadcaster.h"
#include "world/TimesyncSystem.h"
#include "world/VerificationService.h"

namespace vek::server {

// The four endpoints are filled here from each service's host, port and credential keys.
// Telemetry's third member is given empty, and the watchdog takes an id and a secret rather than a
// single token.
ServiceInjector::ServiceInjector(const CoreServerConfig& config, std::shared_ptr<spdlog::logger> logger,
                                 std::shared_ptr<gpauth::IAuthService> auth_service)
    : config_(config),
      logger_(std::move(logger)),
      auth_service_(std::move(auth_service)),
      telemetry_endpoint_{config.telemetry.hostname, config.telemetry.port, ""},
      roles_endpoint_{config.roles.apiUrl, config.roles.apiPort, config.roles.apiToken},
      career_endpoint_{config.career.hostname, config.career.port, config.career.apiToken},
      watchdog_endpoint_{config.watchdog.hostname, config.watchdog.port, config.watchdog.id,
                         config.watchdog.secret} {}

// The static belongs to the instantiation for T, not to this object: a second injector asking for
// T gets the object built from the first one's config, logger and endpoints. A Provide that
// reached Get of its own T again, directly or through a dependency, would re-enter that static's
// initialization, so the dependencies must form no cycle.
template <class T>
std::shared_ptr<T> ServiceInjector::Get() const {
  // The slot of T: filled once, by the first request, thread-safely; a throwing constructor
  // leaves it empty for the next request to try again.
  static const std::shared_ptr<T> slot = Provide<T>();
  return slot;
}

// Logs the name it is given, not one taken from T, then returns the service as it came. The log
// therefore shows the concrete class, as with the career interface below.
template <class T>
std::shared_ptr<T> ServiceInjector::Created(const char* name, std::shared_ptr<T> service) const {
  logger_->info("vek::ServiceInjector => Created {}", name);
  return service;
}

// One provider per wired type. Each resolves its constructor's parameters from the last to the
// first, so that missing dependencies come into being in the reverse of their parameter order.

template <>
std::shared_ptr<NetworkService> ServiceInjector::Provide<NetworkService>() const {
  // Needs nothing, so it ends many chains: nine providers below ask for it, and whichever of them
  // runs first creates it.
  return Created("vek::server::NetworkService", std::make_shared<NetworkService>());
}

template <>
std::shared_ptr<CommandService> ServiceInjector::Provide<CommandService>() const {
  return Created("vek::server::CommandService", std::make_shared<CommandService>());
}

// An explicit specialization must be declared before any use that would instantiate it.
// Get<CommandService> here works because the CommandService provider is above, so a new provider
// goes after the providers of the types it asks for.
template <>
std::shared_ptr<BanService> ServiceInjector::Provide<BanService>() const {
  auto commands = Get<CommandService>();
  return Created("vek::server::BanService", std::make_shared<BanService>(config_.bans, std::move(commands)));
}

template <>
std::shared_ptr<TelemetryService> ServiceInjector::Provide<TelemetryService>() const {
  // Takes the endpoint the constructor built, with its empty credential.
  return Created("vek::server::TelemetryService", std::make_shared<TelemetryService>(telemetry_endpoint_));
}

template <>
std::shared_ptr<PlayerService> ServiceInjector::Provide<PlayerService>() const {
  // Example from an empty start: this line creates TelemetryService, and the next creates
  // CommandService and then BanService. The line after creates NetworkService, and only then is
  // PlayerService built, so the log shows five Created lines in that order.
  auto telemetry = Get<TelemetryService>();
  auto bans = Get<BanService>();
  auto network = Get<NetworkService>();
  return Created(
      "vek::server::PlayerService",
      std::make_shared<PlayerService>(logger_, std::move(network), std::move(bans), std::move(telemetry)));
}

template <>
std::shared_ptr<LobbyService> ServiceInjector::Provide<LobbyService>() const {
  auto network = Get<NetworkService>();
  return Created("vek::server::LobbyService",
                 std::make_shared<LobbyService>(std::move(network), logger_, config_.racing));
}

template <>
std::shared_ptr<SyncBroadcaster> ServiceInjector::Provide<SyncBroadcaster>() const {
  auto network = Get<NetworkService>();
  return Created("vek::server::SyncBroadcaster",
                 std::make_shared<SyncBroadcaster>(config_.sync, std::move(network)));
}

template <>
std::shared_ptr<TimesyncSystem> ServiceInjector::Provide<TimesyncSystem>() const {
  auto commands = Get<CommandService>();
  auto network = Get<NetworkService>();
  return Created(
      "vek::server::TimesyncSystem",
      std::make_shared<TimesyncSystem>(config_.lighting, logger_, std::move(network), std::move(commands)));
}

template <>
std::shared_ptr<ResourceService> ServiceInjector::Provide<ResourceService>() const {
  return Created("vek::server::ResourceService",
                 std::make_shared<ResourceService>(logger_, config_.resources));
}

template <>
std::shared_ptr<WebApiServer> ServiceInjector::Provide<WebApiServer>() const {
  // auth_service_ comes from the injector's caller, not from a slot. Passing the member copies the
  // shared_ptr, so the injector keeps its own reference.
  auto resources = Get<ResourceService>();
  auto network = Get<NetworkService>();
  return Created(
      "vek::server::WebApiServer",
      std::make_shared<WebApiServer>(config_.auth, config_.multiplayer, config_.webapi, config_.verification,
                                     std::move(network), auth_service_, std::move(resources), logger_));
}

template <>
std::shared_ptr<ChatService> ServiceInjector::Provide<ChatService>() const {
  auto commands = Get<CommandService>();
  auto network = Get<NetworkService>();
  return Created("vek::server::ChatService",
                 std::make_shared<ChatService>(std::move(network), std::move(commands)));
}

template <>
std::shared_ptr<SpeedtrapManager> ServiceInjector::Provide<SpeedtrapManager>() const {
  return Created("vek::server::SpeedtrapManager", std::make_shared<SpeedtrapManager>(config_.speedtraps));
}

template <>
std::shared_ptr<VerificationService> ServiceInjector::Provide<VerificationService>() const {
  return Created("vek::server::VerificationService",
                 std::make_shared<VerificationService>(config_.verification, logger_));
}

template <>
std::shared_ptr<AnnouncementService> ServiceInjector::Provide<AnnouncementService>() const {
  // ChatService, the first service parameter, is asked for last. If it is new, the two lines above
  // have already made the NetworkService and CommandService it needs.
  auto network = Get<NetworkService>();
  auto commands = Get<CommandService>();
  auto chat = Get<ChatService>();
  return Created("vek::server::AnnouncementService",
                 std::make_shared<AnnouncementService>(logger_, std::move(chat), std::move(commands),
                                                       std::move(network), config_.announcements));
}

template <>
std::shared_ptr<RoleService> ServiceInjector::Provide<RoleService>() const {
  // The endpoint built from roles.apiUrl, roles.apiPort and roles.apiToken.
  return Created("vek::server::RoleService", std::make_shared<RoleService>(roles_endpoint_));
}

template <>
std::shared_ptr<IdentityService> ServiceInjector::Provide<IdentityService>() const {
  return Created("vek::server::IdentityService", std::make_shared<IdentityService>(config_.identity));
}

// The career web API is wired under its interface.
template <>
std::shared_ptr<career::ICareerService> ServiceInjector::Provide<career::ICareerService>() const {
  // The explicit template argument makes Created take and return the interface pointer, so the
  // Get<career::ICareerService> slot holds the remote implementation behind the interface, while
  // the log names the implementation.
  return Created<career::ICareerService>("vek::career::RemoteCareerService",
                                         std::make_shared<career::RemoteCareerService>(career_endpoint_));
}

template <>
std::shared_ptr<OnlineCareerService> ServiceInjector::Provide<OnlineCareerService>() const {
  // Reaches the career web API only through the interface slot, so OnlineCareerService gets
  // whatever that provider wires.
  auto api = Get<career::ICareerService>();
  return Created("vek::server::OnlineCareerService",
                 std::make_shared<OnlineCareerService>(config_.career, std::move(api), logger_));
}

template <>
std::shared_ptr<DialogService> ServiceInjector::Provide<DialogService>() const {
  return Created("vek::server::DialogService", std::make_shared<DialogService>(logger_));
}

template <>
std::shared_ptr<watchdog::WatchdogBridge> ServiceInjector::Provide<watchdog::WatchdogBridge>() const {
  // The endpoint carries watchdog.id and watchdog.secret, as set in the constructor.
  return Created("vek::watchdog::WatchdogBridge",
                 std::make_shared<watchdog::WatchdogBridge>(watchdog_endpoint_));
}

template <>
std::shared_ptr<ConnectionPurgatory> ServiceInjector::Provide<ConnectionPurgatory>() const {
  // PlayerService already needs NetworkService, so once players is in hand the next line returns
  // the existing network service instead of creating one.
  auto players = Get<PlayerService>();
  auto network = Get<NetworkService>();
  return Created("vek::server::ConnectionPurgatory",
                 std::make_shared<ConnectionPurgatory>(config_.purgatory, logger_, std::move(network),
                                                       std::move(players)));
}

template <>
std::shared_ptr<DeveloperCommandModule> ServiceInjector::Provide<DeveloperCommandModule>() const {
  // LobbyService brings NetworkService with it, and ChatService brings CommandService if it is
  // new. By the last line, CommandService therefore always exists, and Get only returns it.
  auto lobbies = Get<LobbyService>();
  auto verification = Get<VerificationService>();
  auto resources = Get<ResourceService>();
  auto roles = Get<RoleService>();
  auto chat = Get<ChatService>();
  auto commands = Get<CommandService>();
  return Created("vek::server::DeveloperCommandModule",
                 std::make_shared<DeveloperCommandModule>(std::move(commands), logger_, std::move(chat),
                                                          std::move(roles), std::move(resources),
                                                          std::move(verification), std::move(lobbies)));
}

template <>
std::shared_ptr<AdminCommandModule> ServiceInjector::Provide<AdminCommandModule>() const {
  // Seven service parameters, yet nothing is created twice. Each Get returns the slot's object if
  // an earlier chain made it: the NetworkService made or found on this line is the same one
  // PlayerService's provider receives.
  auto network = Get<NetworkService>();
  auto verification = Get<VerificationService>();
  auto bans = Get<BanService>();
  auto identities = Get<IdentityService>();
  auto players = Get<PlayerService>();
  auto chat = Get<ChatService>();
  auto commands = Get<CommandService>();
  return Created("vek::server::AdminCommandModule",
                 std::make_shared<AdminCommandModule>(
                     std::move(commands), logger_, std::move(chat), std::move(players), std::move(identities),
                     std::move(bans), std::move(verification), std::move(network)));
}

template <>
std::shared_ptr<OnlineCareerCommandModule> ServiceInjector::Provide<OnlineCareerCommandModule>() const {
  auto players = Get<PlayerService>();
  auto career = Get<OnlineCareerService>();
  auto dialogs = Get<DialogService>();
  auto chat = Get<ChatService>();
  auto commands = Get<CommandService>();
  return Created(
      "vek::server::OnlineCareerCommandModule",
      std::make_shared<OnlineCareerCommandModule>(std::move(commands), logger_, std::move(chat),
                                                  std::move(dialogs), std::move(career), std::move(players)));
}

// Get is defined only in this file, so these lines are what other files link against. A type wired
// above but missing here compiles where it is used and then fails at link time. They follow every
// Provide specialization, which each instantiated Get calls.
template std::shared_ptr<NetworkService> ServiceInjector::Get<NetworkService>() const;
template std::shared_ptr<CommandService> ServiceInjector::Get<CommandService>() const;
template std::shared_ptr<BanService> ServiceInjector::Get<BanService>() const;
template std::shared_ptr<TelemetryService> ServiceInjector::Get<TelemetryService>() const;
template std::shared_ptr<PlayerService> ServiceInjector::Get<PlayerService>() const;
template std::shared_ptr<LobbyService> ServiceInjector::Get<LobbyService>() const;
template std::shared_ptr<SyncBroadcaster> ServiceInjector::Get<SyncBroadcaster>() const;
template std::shared_ptr<TimesyncSystem> ServiceInjector::Get<TimesyncSystem>() const;
template std::shared_ptr<ResourceService> ServiceInjector::Get<ResourceService>() const;
template std::shared_ptr<WebApiServer> ServiceInjector::Get<WebApiServer>() const;
template std::shared_ptr<ChatService> ServiceInjector::Get<ChatService>() const;
template std::shared_ptr<SpeedtrapManager> ServiceInjector::Get<SpeedtrapManager>() const;
template std::shared_ptr<VerificationService> ServiceInjector::Get<VerificationService>() const;
template std::shared_ptr<AnnouncementService> ServiceInjector::Get<AnnouncementService>() const;
template std::shared_ptr<RoleService> ServiceInjector::Get<RoleService>() const;
template std::shared_ptr<IdentityService> ServiceInjector::Get<IdentityService>() const;
template std::shared_ptr<career::ICareerService> ServiceInjector::Get<career::ICareerService>() const;
template std::shared_ptr<OnlineCareerService> ServiceInjector::Get<OnlineCareerService>() const;
template std::shared_ptr<DialogService> ServiceInjector::Get<DialogService>() const;
template std::shared_ptr<watchdog::WatchdogBridge> ServiceInjector::Get<watchdog::WatchdogBridge>() const;
template std::shared_ptr<ConnectionPurgatory> ServiceInjector::Get<ConnectionPurgatory>() const;
template std::shared_ptr<DeveloperCommandModule> ServiceInjector::Get<DeveloperCommandModule>() const;
template std::shared_ptr<AdminCommandModule> ServiceInjector::Get<AdminCommandModule>() const;
template std::shared_ptr<OnlineCareerCommandModule> ServiceInjector::Get<OnlineCareerCommandModule>() const;

}  // namespace vek::server
