#pragma once
// The chat subsystem's packet handlers.
#include "wire/Packet.h"
#include "wire/packets/chat.h"
#include "wire/rivo/HandlerOutcome.h"

namespace rivo {
class DualConnection;
class HandlerSystem;
}  // namespace rivo

namespace vek::server {

// A line typed in a client: a slash command, run and answered privately; a muted player's line,
// refused; or a public line, reported, logged and relayed to every connection. A command that
// reaches a disk, a database or a backend is handed on to the worker pool.
rivo::HandlerOutcome HandleChatMessage(rivo::DualConnection& connection,
                                       const Packet<packets::chat::ChatMessage>& packet);

void RegisterChatHandlers(rivo::HandlerSystem& handlers);

}  // namespace vek::server
