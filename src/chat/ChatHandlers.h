#pragma once
// The chat subsystem's packet handlers.
#include <spdlog/fwd.h>
#include <memory>

#include "wire/Packet.h"
#include "wire/packets/chat.h"
#include "wire/rivo/HandlerOutcome.h"

namespace rivo {
class DualConnection;
class HandlerSystem;
}  // namespace rivo

namespace vek::server {

class ChatService;
class CommandService;
class DialogService;
class IPlayerTelemetry;

// The services the chat handlers use, bound where they are registered.
struct ChatArea {
  std::shared_ptr<spdlog::logger> logger;
  std::shared_ptr<ChatService> chat;
  std::shared_ptr<CommandService> commands;
  std::shared_ptr<IPlayerTelemetry> telemetry;
  std::shared_ptr<DialogService> dialogs;
};

// A line typed in a client: a slash command, run and answered privately; a muted player's line,
// refused; or a public line, reported, logged and relayed to every connection. A command that
// reaches a disk, a database or a backend is handed on to the worker pool.
rivo::HandlerOutcome HandleChatMessage(rivo::DualConnection& connection,
                                       const Packet<packets::chat::ChatMessage>& packet,
                                       const ChatArea& area);

void RegisterChatHandlers(rivo::HandlerSystem& handlers, const ChatArea& area);

}  // namespace vek::server
