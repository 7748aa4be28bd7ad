#include "chat/ChatService.h"

#include <optional>
#include <utility>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "chat/ReaderRelayBound.h"
#include "chat/RelayAllowance.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/components/SignedPlayer.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

constexpr std::string_view kRelayDroppedNotice =
    " ! You are sending messages too fast; the ones over the limit were not delivered.";
constexpr std::string_view kReaderDroppedNotice =
    " ! Your connection is not keeping up with the chat; some lines were not delivered to you.";
constexpr std::string_view kPrivateMessageDroppedNotice =
    " ! {} is not keeping up with the chat; the private message was not delivered.";

std::string PlayerName(const rivo::DualConnection& connection) {
  const auto player = connection.FindComponent<components::SignedPlayer>();
  return player ? player->Name() : std::string();
}

}  // namespace

Packet<packets::chat::ChatMessage> BuildChatMessage(std::uint32_t sender_id, std::string_view text) {
  return Packet<packets::chat::ChatMessage>({std::string(text)}, sender_id);
}

ChatService::ChatService(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<NetworkService> network,
                         std::shared_ptr<PlayerService> players, std::shared_ptr<const Clock> clock)
    : logger_(std::move(logger)),
      network_(std::move(network)),
      players_(std::move(players)),
      clock_(std::move(clock)) {}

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
  const Clock::TimePoint now = clock_->Now();
  const std::size_t bytes = text.size();
  bool tell_sender = false;
  std::optional<std::uint64_t> sender_dropped;
  std::optional<std::uint64_t> address_dropped;
  std::uint32_t address_lines = 0;
  std::size_t address_bytes = 0;
  {
    std::lock_guard lock(allowance_mutex_);
    RelayAllowance& address = AddressAllowance(from.PeerAddress(), now);
    const bool sender_fits = allowance->Fits(now, bytes);
    const bool address_fits = address.Fits(now, bytes);
    if (sender_fits && address_fits) {
      allowance->Charge(bytes);
      address.Charge(bytes);
      return true;
    }
    tell_sender = allowance->NoticeDue(now);
    // A line over both is the sender's own flood.
    if (!sender_fits) {
      if (allowance->Drop(now)) sender_dropped = allowance->TakeDroppedCount();
    } else if (address.Drop(now)) {
      address_dropped = address.TakeDroppedCount();
      address_lines = address.LinesPerSecond();
      address_bytes = address.BytesPerSecond();
    }
  }
  if (tell_sender) SendChatMessage(from, 0, kRelayDroppedNotice);
  if (sender_dropped) {
    logger_->warn(
        "Chat relay: player '{}'@{} sends faster than {} lines or {} bytes a second; {} line(s) dropped",
        PlayerName(from), from.ConnectionId(), kRelayLinesPerSecond, kRelayBytesPerSecond, *sender_dropped);
  }
  if (address_dropped) {
    logger_->warn(
        "Chat relay: address {} sends faster than {} lines or {} bytes a second; {} line(s) dropped",
        from.PeerAddress().to_string(), address_lines, address_bytes, *address_dropped);
  }
  return false;
}

RelayAllowance& ChatService::AddressAllowance(const boost::asio::ip::address& address, Clock::TimePoint now) const {
  // An allowance unused for a report interval has nothing left to tell: it starts afresh.
  if (now - last_address_sweep_ >= kRelayDropReportInterval) {
    last_address_sweep_ = now;
    std::erase_if(address_allowances_,
                  [&](const auto& entry) { return now - entry.second.WindowStart() >= kRelayDropReportInterval; });
  }
  return address_allowances_.try_emplace(address, kAddressRelayLinesPerSecond, kAddressRelayBytesPerSecond)
      .first->second;
}

void ChatService::RelayToAll(std::uint32_t from_id, std::uint32_t sender_id, std::string_view text) const {
  const auto packet =
      std::make_shared<const std::vector<std::uint8_t>>(SerializePacket(BuildChatMessage(sender_id, text)));
  // Taken before the relay's lock: a connection whose last holder this is ends after it is released.
  const std::vector<std::shared_ptr<rivo::DualConnection>> readers = network_->Registry().Snapshot();
  std::lock_guard lock(relay_mutex_);
  const Clock::TimePoint now = clock_->Now();
  for (const auto& reader : readers) Deliver(*reader, from_id, packet, now);
}

bool ChatService::RelayTo(rivo::DualConnection& reader, std::uint32_t from_id, std::uint32_t sender_id,
                          std::string_view text) const {
  const auto packet =
      std::make_shared<const std::vector<std::uint8_t>>(SerializePacket(BuildChatMessage(sender_id, text)));
  std::lock_guard lock(relay_mutex_);
  return Deliver(reader, from_id, packet, clock_->Now());
}

bool ChatService::Deliver(rivo::DualConnection& reader, std::uint32_t from_id, const SharedPacket& packet,
                          Clock::TimePoint now) const {
  auto bound = reader.FindComponent<ReaderRelayBound>();
  if (!bound) {
    // Every relay holds relay_mutex_, so no two add it at once.
    reader.AddComponent<ReaderRelayBound>();
    bound = reader.GetComponent<ReaderRelayBound>();
  }
  const auto& stream = reader.GetStreamClient();
  const std::size_t backlog = stream ? stream->QueuedBytes() : 0;
  switch (bound->Admit(now, from_id, packet->size(), backlog)) {
    case ReaderRelayBound::Verdict::Relay:
      return reader.SendShared(packet);
    case ReaderRelayBound::Verdict::DropAndNotify:
      SendChatMessage(reader, 0, kReaderDroppedNotice);
      logger_->warn(
          "Chat relay: player '{}'@{} does not keep up with the chat; {} line(s) from others dropped for it",
          PlayerName(reader), reader.ConnectionId(), bound->TakeDroppedCount());
      return false;
    case ReaderRelayBound::Verdict::Drop:
      return false;
  }
  return false;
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
  if (!target) {
    SendChatMessage(connection, 0, fmt::format("Error: player '{}' not found", target_name));
    return;
  }
  if (!AdmitRelay(connection, message)) return;
  const bool delivered = RelayTo(
      *target, connection.ConnectionId(), 0,
      fmt::format("Private message from {}:\n    {}\nYou can reply by typing /msg {} <YOUR MESSAGE>",
                  sender->Name(), message, sender->Name()));
  if (!delivered) {
    // Confirming a message the reader never gets would tell the sender a lie.
    SendChatMessage(connection, 0, fmt::format(kPrivateMessageDroppedNotice, target_name));
    return;
  }
  SendChatMessage(connection, 0, fmt::format("Sent a private message to {}:\n    {}", target_name, message));
}

}  // namespace vek::server
