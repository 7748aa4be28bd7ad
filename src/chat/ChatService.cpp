#include "chat/ChatService.h"

#include <utility>

#include <fmt/format.h>

#include "chat/CommandService.h"
#include "chat/RelayAllowance.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/components/LoggerComponent.h"
#include "core/components/SignedPlayer.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

constexpr std::string_view kRelayDroppedNotice =
    " ! You are sending messages too fast; the ones over the limit were not delivered.";

}  // namespace

Packet<packets::chat::ChatMessage> BuildChatMessage(std::uint32_t sender_id, std::string_view text) {
  return Packet<packets::chat::ChatMessage>({std::string(text)}, sender_id);
}

ChatService::ChatService(std::shared_ptr<NetworkService> network, std::shared_ptr<CommandService> commands,
                         std::shared_ptr<const Clock> clock)
    : network_(std::move(network)), commands_(std::move(commands)), clock_(std::move(clock)) {
  if (!commands_) return;
  commands_->RegisterCommand<std::string, std::string>(
      "msg", rivo::RunsOn::Strand,
      {{"target_name", "The player to send the private message to"}, {"message", "The message to send"}},
      [this](rivo::DualConnection& from, const std::string& target, const std::string& message) {
        HandleMsgCommand(from, target, message);
      });
}

void ChatService::BroadcastMessage(std::uint32_t sender_id, std::string_view text) const {
  network_->Broadcast(BuildChatMessage(sender_id, text));
}

bool ChatService::AdmitRelay(rivo::DualConnection& from, std::string_view text) const {
  auto allowance = from.FindComponent<RelayAllowance>();
  if (!allowance) {
    // Only the sender's strand gets here, so no two threads add it at once.
    from.AddComponent<RelayAllowance>();
    allowance = from.GetComponent<RelayAllowance>();
  }
  const RelayAllowance::Verdict verdict = allowance->Take(clock_->Now(), text.size());
  if (verdict == RelayAllowance::Verdict::Relay) return true;
  if (verdict == RelayAllowance::Verdict::DropAndReport) {
    SendChatMessage(from, 0, kRelayDroppedNotice);
    if (const auto logger = from.FindComponent<spdlog::logger>()) {
      const auto player = from.FindComponent<components::SignedPlayer>();
      logger->warn("Chat relay: player '{}'@{} sends faster than {} lines or {} bytes a second; {} line(s) dropped",
                   player ? player->Name() : std::string(), from.ConnectionId(),
                   kRelayLinesPerSecond, kRelayBytesPerSecond, allowance->TakeDroppedCount());
    }
  }
  return false;
}

void ChatService::SendChatMessage(rivo::DualConnection& connection, std::uint32_t sender_id,
                                  std::string_view text) {
  connection.Send(BuildChatMessage(sender_id, text));
}

// Every signed-in player may send one, muted or not; private lines are neither logged nor reported.
void ChatService::HandleMsgCommand(rivo::DualConnection& connection, const std::string& target_name,
                                   const std::string& message) const {
  const auto sender = connection.GetComponent<components::SignedPlayer>();
  const auto players = connection.GetComponent<PlayerService>();
  const auto target = players->FindPlayerByName(target_name);
  if (!target) {
    SendChatMessage(connection, 0, fmt::format("Error: player '{}' not found", target_name));
    return;
  }
  if (!AdmitRelay(connection, message)) return;
  SendChatMessage(
      *target, 0,
      fmt::format("Private message from {}:\n    {}\nYou can reply by typing /msg {} <YOUR MESSAGE>",
                  sender->Name(), message, sender->Name()));
  SendChatMessage(connection, 0, fmt::format("Sent a private message to {}:\n    {}", target_name, message));
}

}  // namespace vek::server
