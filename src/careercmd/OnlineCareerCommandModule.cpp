#include "careercmd/OnlineCareerCommandModule.h"

#include <utility>

namespace vek::server {

OnlineCareerCommandModule::OnlineCareerCommandModule(std::shared_ptr<CommandService> commands,
                                                     std::shared_ptr<spdlog::logger> logger,
                                                     std::shared_ptr<ChatService> chat,
                                                     std::shared_ptr<DialogService> dialogs,
                                                     std::shared_ptr<OnlineCareerService> career,
                                                     std::shared_ptr<PlayerService> players)
    : commands_(std::move(commands)),
      logger_(std::move(logger)),
      chat_(std::move(chat)),
      dialogs_(std::move(dialogs)),
      career_(std::move(career)),
      players_(std::move(players)) {}

// The module has no commands yet: they come with the career commands.
void OnlineCareerCommandModule::RegisterCommands() {}

}  // namespace vek::server
