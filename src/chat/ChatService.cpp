/*
 * Sends chat lines. BuildChatMessage makes every packet; direct sends go to one connection,
 * broadcasts go through the network service, and relayed lines go through the shared relay budget.
 * SendPrivateMessage ties these together: it finds the reader, admits the line, relays it, then
 * tells the sender how it went.
 */
#include "chat/ChatService.h"

#include <utility>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/RelayBudget.h"
#include "core/components/SignedPlayer.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

// The {} takes the target name as the sender typed it.
constexpr std::string_view kPrivateMessageDroppedNotice =
    " ! {} is not keeping up with the chat; the private message was not delivered.";

}  // namespace

Packet<packets::chat::ChatMessage> BuildChatMessage(std::uint32_t sender_id, std::string_view text) {
  return Packet<packets::chat::ChatMessage>({std::string(text)}, sender_id);
}

ChatService::ChatService(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<NetworkService> network,
                         std::shared_ptr<PlayerService> players, std::shared_ptr<RelayBudget> relay)
    : logger_(std::move(logger)),
      network_(std::move(network)),
      players_(std::move(players)),
      relay_(std::move(relay)) {}

void ChatService::BroadcastMessage(std::uint32_t sender_id, std::string_view text) const {
  network_->Broadcast(BuildChatMessage(sender_id, text));
}

bool ChatService::AdmitRelay(rivo::DualConnection& from, std::string_view text) const {
  // The budget is charged by the text's byte count, at the chat line's place.
  return relay_->Admit(from, kChatLinePlace, text.size());
}

void ChatService::RelayToAll(std::uint32_t from_id, std::uint32_t sender_id, std::string_view text) const {
  // The packet is serialised here and the bytes are handed to the relay for its readers.
  relay_->RelayToAll(from_id, RelayBudget::Serialize(BuildChatMessage(sender_id, text)));
}

bool ChatService::RelayTo(rivo::DualConnection& reader, std::uint32_t from_id, std::uint32_t sender_id,
                          std::string_view text) const {
  return relay_->RelayTo(reader, from_id, RelayBudget::Serialize(BuildChatMessage(sender_id, text)));
}

void ChatService::SendChatMessage(rivo::DualConnection& connection, std::uint32_t sender_id,
                                  std::string_view text) {
  connection.Send(BuildChatMessage(sender_id, text));
}

// Every signed-in player may send one, muted or not; private lines are neither logged nor reported.
void ChatService::SendPrivateMessage(rivo::DualConnection& connection, const std::string& target_name,
                                     const std::string& message) const {
  const auto sender = connection.GetComponent<components::SignedPlayer>();
  const auto target = players_->FindPlayerByName(target_name);
  // An unknown name ends here, before any relay budget is charged.
  if (!target) {
    SendChatMessage(connection, 0, fmt::format("Error: player '{}' not found", target_name));
    return;
  }
  // A refused line gets no reply here.
  if (!AdmitRelay(connection, message)) return;
  // The reader's packet carries sender 0, so it reads as a server line; the sender's connection id
  // goes to the relay as the source, and the text names the sender for the reply hint.
  const bool delivered =
      RelayTo(*target, connection.ConnectionId(), 0,
              fmt::format("Private message from {}:\n    {}\nYou can reply by typing /msg {} <YOUR MESSAGE>",
                          sender->Name(), message, sender->Name()));
  if (!delivered) {
    // Confirming a message the reader never gets would tell the sender a lie.
    SendChatMessage(connection, 0, fmt::format(kPrivateMessageDroppedNotice, target_name));
    return;
  }
  // The echo repeats the message so the sender sees exactly what went out.
  SendChatMessage(connection, 0, fmt::format("Sent a private message to {}:\n    {}", target_name, message));
}

}  // namespace vek::server
