/*
 * Registers administrator chat commands that reload roles, server resources, attrib fingerprints,
 * restriction configs and races. Each command logs the request on the caller's strand, then posts
 * the reload to the reloads_ queue, so the work runs off that strand while the command returns.
 * The reply goes back to the caller's strand through a weak pointer, so a caller who has left gets
 * nothing. A reload that throws a std::exception, including RoleFetchFailed for a role the roles
 * service marks invalid, is logged, and the caller is told the previous data stay in use.
 * ReloadRow builds the no-argument reload commands, and reload-roles has its own handler because
 * it must first find a player.
 */
#include "admincmd/DeveloperCommandModule.h"

#include <exception>
#include <utility>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "chat/ChatService.h"
#include "core/PlayerService.h"
#include "core/components/RoleInfoComponent.h"
#include "core/components/SignedName.h"
#include "login/RoleService.h"
#include "racing/LobbyService.h"
#include "wire/rivo/ConnectionContinuation.h"
#include "wire/rivo/DualConnection.h"
#include "world/ResourceService.h"
#include "world/VerificationService.h"

namespace vek::server {

namespace {

// The roles service answers a failure with a definition of its own rather than an error.
class RoleFetchFailed : public std::runtime_error {
 public:
  // Thrown inside the reload job so an invalid role takes the same failure path as any other
  // exception, leaving the player's current role component untouched.
  RoleFetchFailed() : std::runtime_error("the roles service gave no role") {}
};

// The reply goes out on the caller's strand, in turn with the rest of its traffic; a caller that
// has gone or is closing gets none.
void ReplyOnStrand(const std::weak_ptr<rivo::DualConnection>& caller, std::string text) {
  // The text is moved into the continuation, so the string outlives this call until the strand
  // runs it.
  rivo::ContinueOnStrand(caller, [text = std::move(text)](rivo::DualConnection& to) {
    ChatService::SendChatMessage(to, 0, text);
  });
}

}  // namespace

// logger is copied for logger_ and then moved into reloads_; this works only if logger_ is
// initialized first, which follows the members' declaration order, not the order of this list.
DeveloperCommandModule::DeveloperCommandModule(std::shared_ptr<spdlog::logger> logger,
                                               std::shared_ptr<ChatService> chat,
                                               std::shared_ptr<PlayerService> players,
                                               std::shared_ptr<RoleService> roles,
                                               std::shared_ptr<ResourceService> resources,
                                               std::shared_ptr<VerificationService> verification,
                                               std::shared_ptr<LobbyService> lobbies)
    : logger_(logger),
      chat_(std::move(chat)),
      players_(std::move(players)),
      roles_(std::move(roles)),
      resources_(std::move(resources)),
      verification_(std::move(verification)),
      lobbies_(std::move(lobbies)),
      reloads_("vek::server::DeveloperCommandModule", SystemClock::Shared(), std::move(logger)) {}

CommandTable DeveloperCommandModule::Commands() {
  // Every command here is dispatched on the caller's strand; the slow part is posted elsewhere by
  // RunReload.
  constexpr rivo::RunsOn kStrand = rivo::RunsOn::Strand;
  return {
      CommandRow<std::string>("reload-roles", kAdministrators, kStrand,
                              {{"username", "The username to reload roles for"}},
                              [this](rivo::DualConnection& from, const std::string& username) {
                                HandleReloadRoles(from, username);
                              }),
      ReloadRow("reload-resources", kAdministrators, kStrand, "ReloadResources",
                " ! Server resources reloaded", [this] { resources_->ReloadResources(); }),
      ReloadRow("reload-attrib-fingerprints", kAdministrators, kStrand, "ReloadAttribFingerprints",
                " ! Attrib fingerprints reloaded", [this] { verification_->ReloadAttribFingerprints(); }),
      ReloadRow("reload-restrictions", kAdministrators, kStrand, "ReloadRestrictionConfigs",
                " ! Restriction configs reloaded", [this] { verification_->ReloadRestrictionConfigs(); }),
      ReloadRow("reload-races", kAdministrators, kStrand, "ReloadRaces", " ! Races reloaded",
                [this] { lobbies_->ReloadRaces(); }),
  };
}

// The row captures this, so its command must not outlive the module; reload_name only labels the
// log line, so "reload-races" by ada logs "Administrator 'ada' requested ReloadRaces()".
std::shared_ptr<ChatCommandBase> DeveloperCommandModule::ReloadRow(std::string name, CommandRights rights,
                                                                   rivo::RunsOn runs_on,
                                                                   std::string reload_name,
                                                                   std::string done_text,
                                                                   std::function<void()> reload) {
  return CommandRow<>(
      std::move(name), rights, runs_on, {},
      [this, reload_name = std::move(reload_name), done_text = std::move(done_text),
       reload = std::move(reload)](rivo::DualConnection& from) {
        RunReload(from, fmt::format("Administrator '{}' requested {}()", SignedName(from), reload_name),
                  done_text, reload);
      });
}

// The named player's role is reloaded (found without regard to letter case), so that a role changed
// for someone else reaches that player; a player who is not online has no role to reload. A failed
// fetch keeps the role the player has.
void DeveloperCommandModule::HandleReloadRoles(rivo::DualConnection& from, const std::string& username) {
  const auto target = players_->FindPlayerByName(username);
  if (!target) {
    return ChatService::SendChatMessage(
        from, 0, " ! The target player couldn't be found. Please check your spelling and try again.");
  }
  // The signed name is taken now, so the fetch uses the player's own spelling rather than the
  // typed form.
  const std::string name = SignedName(*target);
  RunReload(from,
            fmt::format("Administrator '{}' requested HandleReloadRoles('{}')", SignedName(from), username),
            " ! Reloaded roles", [this, target, name] {
              RoleDefinition role = roles_->GetRoleDefinition(name);
              if (role.role == RoleService::kInvalidRole) throw RoleFetchFailed();
              // Reached only for a valid role; an invalid one has already thrown, so the old
              // component stays.
              target->AddComponent<components::RoleInfoComponent>(std::move(role));
            });
}

void DeveloperCommandModule::RunReload(rivo::DualConnection& from, std::string log_line,
                                       std::string done_text, std::function<void()> reload) {
  // Logged at once, before the reload runs or can fail.
  logger_->info("{}", log_line);
  // The caller is held weakly, so a job still queued does not keep a departed connection alive.
  reloads_.Post(
      [this, caller = from.weak_from_this(), done_text = std::move(done_text), reload = std::move(reload)] {
        try {
          reload();
          ReplyOnStrand(caller, done_text);
        } catch (const std::exception& error) {
          // The message goes both to the log and, by the line below, to the caller.
          logger_->warn("Reload failed, the previous data stay in use: {}", error.what());
          ReplyOnStrand(caller,
                        fmt::format(" ! Reload failed, the previous data stay in use: '{}'", error.what()));
        }
      });
}

}  // namespace vek::server
