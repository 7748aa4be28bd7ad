#pragma once
// The one test of administrator rights, and the wrapper that reserves a command to administrators.
// The wrapper is the command's handler, so the arguments are parsed before the rights are looked
// at: a caller without rights who gives a bad line hears of the line, not of the rights.
#include <string_view>
#include <utility>

#include "chat/ChatService.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

inline constexpr std::string_view kNoPermissionText = " ! You don't have permission to perform this action.";

// True when the connection holds an RCONComponent; only the handshake grants one.
bool IsRconAuthorized(const rivo::DualConnection& connection);

// The handler, run only for administrators; everyone else is told kNoPermissionText.
template <class Handler>
auto RconOnly(Handler handler) {
  return [handler = std::move(handler)](rivo::DualConnection& connection, const auto&... values) {
    if (!IsRconAuthorized(connection)) {
      ChatService::SendChatMessage(connection, 0, kNoPermissionText);
      return;
    }
    handler(connection, values...);
  };
}

}  // namespace vek::server
