#include "chat/ChatService.h"

#include <utility>

#include <fmt/format.h>

#include "chat/CommandService.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/components/SignedPlayer.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

Packet<packets::chat::ChatMessage> BuildChatMessage(std::uint32_t sender_id, std::string_view text) {
  return Packet<packets::chat::ChatMessage>({std::string(text)}, sender_id);
}

ChatService::ChatService(std::shared_ptr<NetworkService> network, std::shared_ptr<CommandService> commands)
    : network_(std::move(network)), commands_(std::move(commands)) {
  if (!commands_) return;
  commands_->RegisterCommand<std::string, std::string>(
      "msg",
      {{"target_name", "The player to send the private message to"}, {"message", "The message to send"}},
      &ChatService::HandleMsgCommand);
}

void ChatService::BroadcastMessage(std::uint32_t sender_id, std::string_view text) const {
  network_->Broadcast(BuildChatMessage(sender_id, text));
}

void ChatService::SendChatMessage(rivo::DualConnection& connection, std::uint32_t sender_id,
                                  std::string_view text) {
  connection.Send(BuildChatMessage(sender_id, text));
}

// Every signed-in player may send one, muted or not; private lines are neither logged nor reported.
void ChatService::HandleMsgCommand(rivo::DualConnection& connection, const std::string& target_name,
                                   const std::string& message) {
  const auto sender = connection.GetComponent<components::SignedPlayer>();
  const auto players = connection.GetComponent<PlayerService>();
  const auto target = players->FindPlayerByName(target_name);
  if (!target) {
    SendChatMessage(connection, 0, fmt::format("Error: player '{}' not found", target_name));
    return;
  }
  SendChatMessage(
      *target, 0,
      fmt::format("Private message from {}:\n    {}\nYou can reply by typing /msg {} <YOUR MESSAGE>",
                  sender->Name(), message, sender->Name()));
  SendChatMessage(connection, 0, fmt::format("Sent a private message to {}:\n    {}", target_name, message));
}

}  // namespace vek::server
