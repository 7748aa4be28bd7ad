#include "admincmd/AdminCommandModule.h"

#include <utility>

#include "chat/ChatCommand.h"
#include "chat/CommandRights.h"
#include "chat/CommandService.h"

namespace vek::server {

namespace {

using Text = AdminCommandModule::Text;

// One command: its name, its typed arguments and the member function that runs it for an
// administrator. The module outlives the command service's entries (the server owns both).
template <class... Args>
void Register(CommandService& commands, AdminCommandModule& module, std::string name, rivo::RunsOn runs_on,
              typename ChatCommand<Args...>::Arguments arguments,
              void (AdminCommandModule::*handler)(rivo::DualConnection&, const Args&...)) {
  commands.RegisterCommand<Args...>(
      std::move(name), runs_on, std::move(arguments),
      RconOnly([&module, handler](rivo::DualConnection& from, const Args&... values) {
        (module.*handler)(from, values...);
      }));
}

}  // namespace

AdminCommandModule::AdminCommandModule(
    std::shared_ptr<CommandService> commands, std::shared_ptr<spdlog::logger> logger,
    std::shared_ptr<ChatService> chat, std::shared_ptr<PlayerService> players,
    std::shared_ptr<IdentityService> identities, std::shared_ptr<BanService> bans,
    std::shared_ptr<VerificationService> verification, std::shared_ptr<NetworkService> network)
    : commands_(std::move(commands)),
      logger_(std::move(logger)),
      chat_(std::move(chat)),
      players_(std::move(players)),
      identities_(std::move(identities)),
      bans_(std::move(bans)),
      verification_(std::move(verification)),
      network_(std::move(network)) {}

void AdminCommandModule::RegisterCommands() {
  CommandService& c = *commands_;
  using M = AdminCommandModule;
  // The moderation commands read and write the ban and identity stores.
  constexpr rivo::RunsOn kStrand = rivo::RunsOn::Strand;
  constexpr rivo::RunsOn kWorkerPool = rivo::RunsOn::WorkerPool;
  Register<Text, Text>(c, *this, "kick", kStrand, {{"username", "The target username"}, {"reason", "The kick reason"}},
                       &M::HandleKick);
  Register<Text, Text>(c, *this, "ban", kWorkerPool,
                       {{"target", "The target identity name"}, {"reason", "The ban reason"}}, &M::HandleBan);
  Register<Text>(c, *this, "unban", kWorkerPool, {{"target", "The target identity name"}}, &M::HandleUnban);
  Register<Text>(c, *this, "alts", kWorkerPool, {{"target", "The target identity name"}}, &M::HandleAlts);
  Register<Text, Text>(c, *this, "mute", kWorkerPool, {{"target", "The target username"}, {"reason", "The mute reason"}},
                       &M::HandleMute);
  Register<Text>(c, *this, "unmute", kWorkerPool, {{"target", "The target username"}}, &M::HandleUnmute);
  Register<Text, Text>(c, *this, "tp", kStrand,
                       {{"target", "The target player"}, {"destination", "The destination player", ""}},
                       &M::HandleTeleport);
  Register<Text>(c, *this, "tpall", kStrand, {{"destination", "The destination player"}}, &M::HandleTeleportAll);
  Register<Text>(c, *this, "components", kStrand, {{"player", "The target connection player name"}},
                 &M::HandleComponents);
  Register<Text>(c, *this, "info", kStrand, {{"player", "The target player"}}, &M::HandleInfo);
  Register<Text, Text, Text>(c, *this, "respawn", kStrand,
                             {{"target", "The target player"},
                              {"vehicle", "The intended respawn vehicle"},
                              {"mode", "The mode of respawning (default|override|clear)", "default"}},
                             &M::HandleRespawn);
  Register<Text, Text, Text, float>(c, *this, "update-tuning", kStrand,
                                    {{"target", "The target player"},
                                     {"property", "The target property to change"},
                                     {"mode", "Modification mode"},
                                     {"value", "The new property value", false, 0.0f}},
                                    &M::HandleUpdateTuning);
}

}  // namespace vek::server
