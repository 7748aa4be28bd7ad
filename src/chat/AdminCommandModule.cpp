/*
 * Builds the administrators' command module, taking ownership of the shared service handles and
 * logger it is given. RegisterCommands adds no commands to the command service.
 */
#include "chat/AdminCommandModule.h"

#include <utility>

namespace vek::server {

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

// The module has no commands yet: they come with the command framework.
void AdminCommandModule::RegisterCommands() {}

}  // namespace vek::server
