/*
 * Builds the developer command module by taking shared ownership of the command registry, a logger
 * and the chat, role, resource, verification and lobby services; it registers nothing with them.
 */
#include "chat/DeveloperCommandModule.h"

#include <utility>

namespace vek::server {

// Each argument is moved into its member, so the module shares ownership of every service it was
// given for as long as it lives.
DeveloperCommandModule::DeveloperCommandModule(std::shared_ptr<CommandService> commands,
                                               std::shared_ptr<spdlog::logger> logger,
                                               std::shared_ptr<ChatService> chat,
                                               std::shared_ptr<RoleService> roles,
                                               std::shared_ptr<ResourceService> resources,
                                               std::shared_ptr<VerificationService> verification,
                                               std::shared_ptr<LobbyService> lobbies)
    : commands_(std::move(commands)),
      logger_(std::move(logger)),
      chat_(std::move(chat)),
      roles_(std::move(roles)),
      resources_(std::move(resources)),
      verification_(std::move(verification)),
      lobbies_(std::move(lobbies)) {}

// The module has no commands yet: they come with the command framework.
void DeveloperCommandModule::RegisterCommands() {}

}  // namespace vek::server
