#pragma once
// Join and game announcements. The packs, the "broadcast" command and the announcement thread
// come with the chat subsystem; for now it keeps what they use.
#include <memory>
#include <string_view>

#include <spdlog/logger.h>

#include "core/config/AnnouncementsConfig.h"

namespace vek::server {

class ChatService;
class CommandService;
class NetworkService;

class AnnouncementService {
 public:
  static constexpr std::string_view component_name = "class vek::server::AnnouncementService";

  AnnouncementService(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<ChatService> chat,
                      std::shared_ptr<CommandService> commands, std::shared_ptr<NetworkService> network,
                      const AnnouncementsConfig& announcements);
  AnnouncementService(const AnnouncementService&) = delete;
  AnnouncementService& operator=(const AnnouncementService&) = delete;

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<ChatService> chat_;
  std::shared_ptr<CommandService> commands_;
  std::shared_ptr<NetworkService> network_;
  AnnouncementsConfig config_;
};

}  // namespace vek::server
