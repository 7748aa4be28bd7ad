#pragma once
// Chat lines, in both directions.
#include <cstddef>
#include <string>
#include <string_view>

#include "wire/PacketType.h"
#include "wire/Record.h"

namespace vek::packets::chat {

// Bounds of a client's chat line; the server writes its own lines without a limit.
inline constexpr std::size_t kMinChatMessageLength = 1;
inline constexpr std::size_t kMaxChatMessageLength = 512;

struct ChatMessage {
  std::string message;

  static constexpr vek::PacketType packet_type = vek::PacketType::ChatMessage;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr std::string_view type_name = "vek::packets::chat::ChatMessage";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("message", &ChatMessage::message,
                                          quorvex::length(kMinChatMessageLength, kMaxChatMessageLength)));
  }
  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

}  // namespace vek::packets::chat
