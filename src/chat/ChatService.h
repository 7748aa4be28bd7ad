#pragma once
// The sending side of chat: a line to everyone, a line to one connection, and private messages.
#include <spdlog/fwd.h>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "wire/Packet.h"
#include "wire/packets/chat.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class NetworkService;
class PlayerService;
class RelayBudget;

// A chat line as the server sends it; sender_id is the speaking player's id, 0 for the server.
Packet<packets::chat::ChatMessage> BuildChatMessage(std::uint32_t sender_id, std::string_view text);

class ChatService {
 public:
  // Chat draws on the server's one relay budget; the player service finds a private message's
  // reader.
  ChatService(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<NetworkService> network,
              std::shared_ptr<PlayerService> players, std::shared_ptr<RelayBudget> relay);
  ChatService(const ChatService&) = delete;
  ChatService& operator=(const ChatService&) = delete;

  // One line to every connection, signed in or not. Takes the network service's list lock and
  // then each send lock: never call it while holding a connection's send lock.
  void BroadcastMessage(std::uint32_t sender_id, std::string_view text) const;

  // Whether a line of text from this sender may be relayed to others now (public chat, a private
  // message, a broadcast); charges the relay budget of the sender and of its address. A line over
  // either is to be dropped: the first of a flood is answered to the sender with one notice and
  // logged in one line.
  bool AdmitRelay(rivo::DualConnection& from, std::string_view text) const;

  // A line that player from_id makes the server relay, to every connection as BroadcastMessage
  // sends it (sender_id in the packet), except to readers too far behind to take it: for each,
  // its own bound decides (RelayBudget), and it hears now and then that lines were dropped.
  void RelayToAll(std::uint32_t from_id, std::uint32_t sender_id, std::string_view text) const;
  // The same for one reader; false when the line was dropped for it.
  bool RelayTo(rivo::DualConnection& reader, std::uint32_t from_id, std::uint32_t sender_id,
               std::string_view text) const;

  // One line to one connection; how every reply, refusal and notice reaches a single player.
  static void SendChatMessage(rivo::DualConnection& connection, std::uint32_t sender_id,
                              std::string_view text);
  // A line from the server itself: the answer to a command typed by this player.
  static void Reply(rivo::DualConnection& to, std::string_view text) { SendChatMessage(to, 0, text); }

  // The "msg" command: the message to the online player of that name, and the sender told how it
  // went.
  void SendPrivateMessage(rivo::DualConnection& connection, const std::string& target_name,
                          const std::string& message) const;

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<NetworkService> network_;
  std::shared_ptr<PlayerService> players_;
  std::shared_ptr<RelayBudget> relay_;
};

}  // namespace vek::server
