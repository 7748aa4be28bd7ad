#pragma once
// The chat's commands: private messages for everyone, broadcasts for administrators.
#include "chat/CommandTable.h"

namespace vek::server {

class AnnouncementService;
class ChatService;

// The handlers use both services, which must outlive the command service's use of them.
CommandTable ChatCommands(const ChatService& chat, const AnnouncementService& announcements);

}  // namespace vek::server
