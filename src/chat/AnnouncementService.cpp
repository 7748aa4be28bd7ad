#include "chat/AnnouncementService.h"

#include <utility>

namespace vek::server {

AnnouncementService::AnnouncementService(std::shared_ptr<spdlog::logger> logger,
                                         std::shared_ptr<ChatService> chat,
                                         std::shared_ptr<CommandService> commands,
                                         std::shared_ptr<NetworkService> network,
                                         const AnnouncementsConfig& announcements)
    : logger_(std::move(logger)),
      chat_(std::move(chat)),
      commands_(std::move(commands)),
      network_(std::move(network)),
      config_(announcements) {}

}  // namespace vek::server
