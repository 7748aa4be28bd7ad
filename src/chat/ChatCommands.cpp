/*
 * Builds the chat's command table: two rows, each binding a name, its rights, where it runs, its
 * argument descriptors and a handler that passes the parsed values on to a service.
 */
#include "chat/ChatCommands.h"

#include <string>

#include "chat/AnnouncementService.h"
#include "chat/ChatService.h"

namespace vek::server {

CommandTable ChatCommands(const ChatService& chat, const AnnouncementService& announcements) {
  // Both rows run on the strand, and both capture the services by reference, so the services must
  // outlive this table.
  return {
      CommandRow<std::string, std::string>(
          "msg", kEveryone, rivo::RunsOn::Strand,
          {{"target_name", "The player to send the private message to"},
           {"message", "The message to send", kRestOfLine}},
          [&chat](rivo::DualConnection& from, const std::string& target, const std::string& message) {
            chat.SendPrivateMessage(from, target, message);
          }),
      CommandRow<std::string>("broadcast",
                              AdministratorsOnly("You do not have permission to broadcast chat messages"),
                              rivo::RunsOn::Strand, {{"message", "The message to broadcast", kRestOfLine}},
                              [&announcements](rivo::DualConnection& from, const std::string& message) {
                                // The rights row is checked before this handler is reached.
                                announcements.BroadcastFrom(from, message);
                              }),
  };
}

}  // namespace vek::server
