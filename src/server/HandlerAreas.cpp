/*
 * Assembles the handler areas from one server's services in a single aggregate: each area's
 * designated fields take the shared service pointers it uses, and the login and world areas also
 * take configuration sections and budgets from roads. Several areas hold the same service, such as
 * players, network or career, so handlers in different areas act on one instance.
 */
#include "server/HandlerAreas.h"

#include "core/ClientLogRoads.h"
// The telemetry is bound under its interface.
#include "http/TelemetryService.h"

namespace vek::server {

// auth is handed to the login area as given, unchecked. Only the login area receives the
// handshake, guess, banned and sign-in budgets; it shares the request budget with the world area.
HandlerAreas BuildHandlerAreas(const ServerServices& s, const std::shared_ptr<spdlog::logger>& logger,
                               const std::shared_ptr<const Clock>& clock, const CoreServerConfig& config,
                               const ClientLogRoads& roads,
                               const std::shared_ptr<gpauth::IAuthService>& auth) {
  // Designators must follow each area struct's member order or this does not compile; a member not
  // named here takes its default, which for a shared pointer is empty.
  return HandlerAreas{
      .core = {.clock = clock},
      .login = {.logger = logger,
                .auth_config = config.auth,
                .multiplayer_config = config.multiplayer,
                .network = s.network,
                .players = s.players,
                .bans = s.bans,
                .roles = s.roles,
                .verification = s.verification,
                .identities = s.identities,
                .sign_ins = s.sign_ins,
                .failed_sign_ins = s.failed_sign_ins,
                .announcements = s.announcements,
                .handshake_lines = roads.handshakes,
                .guess_lines = roads.guesses,
                .banned_lines = roads.banned,
                .sign_in_lines = roads.sign_ins,
                .request_lines = roads.requests,
                .auth = auth,
                .career = s.career,
                .career_sign_in = s.career_sign_in},
      .world = {.logger = logger,
                .world_config = config.world,
                .network = s.network,
                .players = s.players,
                .telemetry = s.telemetry,
                .verification = s.verification,
                .speedtraps = s.speedtraps,
                .resources = s.resources,
                .career = s.career,
                .relay = s.relay,
                .request_lines = roads.requests},
      .lobbies = {.logger = logger,
                  .players = s.players,
                  .lobbies = s.lobbies,
                  .telemetry = s.telemetry,
                  .relay = s.relay},
      .chat = {.logger = logger,
               .chat = s.chat,
               .commands = s.commands,
               .telemetry = s.telemetry,
               .dialogs = s.dialogs},
      .career = {.logger = logger, .career = s.career, .players = s.players},
  };
}

}  // namespace vek::server
