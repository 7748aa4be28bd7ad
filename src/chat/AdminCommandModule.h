/*
 * Declares the administrators' command module. It holds shared handles to the command, chat,
 * player, identity, ban, verification and network services and a logger, and exposes them to the
 * command framework through ICommandModule's name and registration calls.
 */
#pragma once
// The administrators' commands (kick, ban, mute, teleport, respawn, ...); the commands themselves
// come with the chat subsystem.
#include <memory>

#include <spdlog/logger.h>

#include "chat/ICommandModule.h"

namespace vek::server {

// The services are only forward-declared because they are held through shared_ptr, which needs no
// complete type in this header.
class CommandService;
class ChatService;
class PlayerService;
class IdentityService;
class BanService;
class VerificationService;
class NetworkService;

class AdminCommandModule final : public ICommandModule {
 public:
  AdminCommandModule(std::shared_ptr<CommandService> commands, std::shared_ptr<spdlog::logger> logger,
                     std::shared_ptr<ChatService> chat, std::shared_ptr<PlayerService> players,
                     std::shared_ptr<IdentityService> identities, std::shared_ptr<BanService> bans,
                     std::shared_ptr<VerificationService> verification,
                     std::shared_ptr<NetworkService> network);

  // A fixed string, returned as a pointer to a literal, so callers may keep it for the life of the
  // program.
  const char* GetName() const override { return "Administrative Commands"; }
  void RegisterCommands() override;

 private:
  std::shared_ptr<CommandService> commands_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<ChatService> chat_;
  std::shared_ptr<PlayerService> players_;
  std::shared_ptr<IdentityService> identities_;
  std::shared_ptr<BanService> bans_;
  std::shared_ptr<VerificationService> verification_;
  std::shared_ptr<NetworkService> network_;
};

}  // namespace vek::server
