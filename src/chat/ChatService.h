#pragma once
// The sending side of chat: a line to everyone, a line to one connection, and the private-message
// command "msg".
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/Clock.h"
#include "wire/Packet.h"
#include "wire/packets/chat.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class NetworkService;
class CommandService;

// A chat line as the server sends it; sender_id is the speaking player's id, 0 for the server.
Packet<packets::chat::ChatMessage> BuildChatMessage(std::uint32_t sender_id, std::string_view text);

class ChatService {
 public:
  static constexpr std::string_view component_name = "class vek::server::ChatService";

  // Registers "msg" with the commands when they are given. The clock times each sender's relay
  // allowance.
  ChatService(std::shared_ptr<NetworkService> network, std::shared_ptr<CommandService> commands,
              std::shared_ptr<const Clock> clock = SystemClock::Shared());
  ChatService(const ChatService&) = delete;
  ChatService& operator=(const ChatService&) = delete;

  // One line to every connection, signed in or not. Takes the network service's list lock and
  // then each send lock: never call it while holding a connection's send lock.
  void BroadcastMessage(std::uint32_t sender_id, std::string_view text) const;

  // Whether a line of text from this sender may be relayed to others now (public chat, a private
  // message, a broadcast); charges the sender's allowance. A line over it is to be dropped: the
  // first of a flood is answered to the sender with one notice and logged in one line.
  bool AdmitRelay(rivo::DualConnection& from, std::string_view text) const;

  // One line to one connection; how every reply, refusal and notice reaches a single player.
  static void SendChatMessage(rivo::DualConnection& connection, std::uint32_t sender_id,
                              std::string_view text);

 private:
  void HandleMsgCommand(rivo::DualConnection& connection, const std::string& target_name,
                        const std::string& message) const;

  std::shared_ptr<NetworkService> network_;
  std::shared_ptr<CommandService> commands_;
  std::shared_ptr<const Clock> clock_;
};

}  // namespace vek::server
