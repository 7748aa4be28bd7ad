/*
 * Declares the developer command module, which holds shared handles to the command registry, a
 * logger and five other services, and names itself "Developer Commands".
 */
#pragma once
// The developers' commands (reloads and the like); the commands themselves come with the chat
// subsystem.
#include <memory>

#include <spdlog/logger.h>

#include "chat/ICommandModule.h"

namespace vek::server {

// Forward declarations suffice because the header only names these services inside shared
// pointers.
class CommandService;
class ChatService;
class RoleService;
class ResourceService;
class VerificationService;
class LobbyService;

class DeveloperCommandModule final : public ICommandModule {
 public:
  DeveloperCommandModule(std::shared_ptr<CommandService> commands, std::shared_ptr<spdlog::logger> logger,
                         std::shared_ptr<ChatService> chat, std::shared_ptr<RoleService> roles,
                         std::shared_ptr<ResourceService> resources,
                         std::shared_ptr<VerificationService> verification,
                         std::shared_ptr<LobbyService> lobbies);

  // A string literal, so the returned pointer stays valid for the program's whole run.
  const char* GetName() const override { return "Developer Commands"; }
  void RegisterCommands() override;

 private:
  // Every member is a shared pointer set once by the constructor and never reassigned.
  std::shared_ptr<CommandService> commands_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<ChatService> chat_;
  std::shared_ptr<RoleService> roles_;
  std::shared_ptr<ResourceService> resources_;
  std::shared_ptr<VerificationService> verification_;
  std::shared_ptr<LobbyService> lobbies_;
};

}  // namespace vek::server
