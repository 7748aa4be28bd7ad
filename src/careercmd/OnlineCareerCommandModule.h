#pragma once
// The career commands (item shop, role changer, payments, progression); the commands themselves
// come with the career commands subsystem. Built only while the online career is on.
#include <memory>

#include <spdlog/logger.h>

#include "chat/ICommandModule.h"

namespace vek::server {

class CommandService;
class ChatService;
class DialogService;
class OnlineCareerService;
class PlayerService;

class OnlineCareerCommandModule final : public ICommandModule {
 public:
  OnlineCareerCommandModule(std::shared_ptr<CommandService> commands, std::shared_ptr<spdlog::logger> logger,
                            std::shared_ptr<ChatService> chat, std::shared_ptr<DialogService> dialogs,
                            std::shared_ptr<OnlineCareerService> career,
                            std::shared_ptr<PlayerService> players);

  const char* GetName() const override { return "Online Career Commands"; }
  void RegisterCommands() override;

 private:
  std::shared_ptr<CommandService> commands_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<ChatService> chat_;
  std::shared_ptr<DialogService> dialogs_;
  std::shared_ptr<OnlineCareerService> career_;
  std::shared_ptr<PlayerService> players_;
};

}  // namespace vek::server
