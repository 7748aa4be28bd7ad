/*
 * Builds the administrators' chat command table from member handlers of this module. Row turns a
 * member-function pointer into a callable row, and that row captures the module by reference.
 * Every row therefore points back at the module that built it, and the table must not outlive it.
 * The constructor only stores the shared services; the handlers use them when a command runs.
 */
#include "admincmd/AdminCommandModule.h"

#include <utility>

namespace vek::server {

namespace {

using Text = AdminCommandModule::Text;

// A row whose handler is a member function of the module. The module outlives the command
// service's use of the row (the server owns both).
template <class... Args>
std::shared_ptr<ChatCommandBase> Row(AdminCommandModule& module, std::string name, CommandRights rights,
                                     rivo::RunsOn runs_on, typename ChatCommand<Args...>::Arguments arguments,
                                     void (AdminCommandModule::*handler)(rivo::DualConnection&,
                                                                         const Args&...)) {
  // The lambda holds the module by reference and the member pointer by value. It passes the parsed
  // values on in order, so the Args of each row must match the handler's parameters after the
  // connection.
  return CommandRow<Args...>(std::move(name), rights, runs_on, std::move(arguments),
                             [&module, handler](rivo::DualConnection& from, const Args&... values) {
                               (module.*handler)(from, values...);
                             });
}

}  // namespace

// Each service is stored as given, and nothing is called here, so a service is first used when one
// of its commands runs.
AdminCommandModule::AdminCommandModule(
    std::shared_ptr<spdlog::logger> logger, std::shared_ptr<ChatService> chat,
    std::shared_ptr<PlayerService> players, std::shared_ptr<IdentityService> identities,
    std::shared_ptr<IModerationBanStore> bans, std::shared_ptr<VerificationService> verification,
    std::shared_ptr<NetworkService> network, std::shared_ptr<const AdministratorRights> rights)
    : logger_(std::move(logger)),
      chat_(std::move(chat)),
      players_(std::move(players)),
      identities_(std::move(identities)),
      bans_(std::move(bans)),
      verification_(std::move(verification)),
      network_(std::move(network)),
      rights_(std::move(rights)) {}

// Each call builds a new table of twelve rows, all reserved to kAdministrators and all bound to
// this module.
CommandTable AdminCommandModule::Commands() {
  using M = AdminCommandModule;
  // The moderation commands read and write the ban and identity stores.
  constexpr rivo::RunsOn kStrand = rivo::RunsOn::Strand;
  // ban, unban, alts, mute and unmute run on the worker pool. kick only finds and disconnects a
  // player, so it runs on the strand with the commands that act on online players.
  constexpr rivo::RunsOn kWorkerPool = rivo::RunsOn::WorkerPool;
  // Each row's argument descriptions line up one for one with its template arguments.
  // update-tuning's float value is why its handler takes const float&, since Row passes every
  // value as a const reference.
  return {
      Row<Text, Text>(*this, "kick", kAdministrators, kStrand,
                      {{"username", "The target username"}, {"reason", "The kick reason", kRestOfLine}},
                      &M::HandleKick),
      Row<Text, Text>(*this, "ban", kAdministrators, kWorkerPool,
                      {{"target", "The target identity name"}, {"reason", "The ban reason", kRestOfLine}},
                      &M::HandleBan),
      Row<Text>(*this, "unban", kAdministrators, kWorkerPool, {{"target", "The target identity name"}},
                &M::HandleUnban),
      Row<Text>(*this, "alts", kAdministrators, kWorkerPool, {{"target", "The target identity name"}},
                &M::HandleAlts),
      Row<Text, Text>(*this, "mute", kAdministrators, kWorkerPool,
                      {{"target", "The target username"}, {"reason", "The mute reason", kRestOfLine}},
                      &M::HandleMute),
      Row<Text>(*this, "unmute", kAdministrators, kWorkerPool, {{"target", "The target username"}},
                &M::HandleUnmute),
      Row<Text, Text>(*this, "tp", kAdministrators, kStrand,
                      {{"target", "The target player"}, {"destination", "The destination player", ""}},
                      &M::HandleTeleport),
      Row<Text>(*this, "tpall", kAdministrators, kStrand, {{"destination", "The destination player"}},
                &M::HandleTeleportAll),
      Row<Text>(*this, "components", kAdministrators, kStrand,
                {{"player", "The target connection player name"}}, &M::HandleComponents),
      Row<Text>(*this, "info", kAdministrators, kStrand, {{"player", "The target player"}}, &M::HandleInfo),
      Row<Text, Text, Text>(*this, "respawn", kAdministrators, kStrand,
                            {{"target", "The target player"},
                             {"vehicle", "The intended respawn vehicle"},
                             {"mode", "The mode of respawning (default|override|clear)", "default"}},
                            &M::HandleRespawn),
      Row<Text, Text, Text, float>(*this, "update-tuning", kAdministrators, kStrand,
                                   {{"target", "The target player"},
                                    {"property", "The target property to change"},
                                    {"mode", "Modification mode"},
                                    {"value", "The new property value", false, 0.0f}},
                                   &M::HandleUpdateTuning),
  };
}

}  // namespace vek::server
