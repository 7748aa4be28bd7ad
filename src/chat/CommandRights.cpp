/*
 * Applies a command's rights to a caller: anyone passes an open command, otherwise only
 * RCON-authorized connections pass, and a refused caller is sent the row's refusal text in chat.
 */
#include "chat/CommandRights.h"

#include "chat/ChatService.h"
#include "core/components/RCONComponent.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

bool IsRconAuthorized(const rivo::DualConnection& connection) {
  return connection.HasComponent<components::RCONComponent>();
}

}  // namespace

bool MayRun(const CommandRights& rights, rivo::DualConnection& connection) {
  // Everyone is tested first, so an open command never looks at the connection's components.
  if (rights.right == CommandRight::Everyone || IsRconAuthorized(connection)) return true;
  ChatService::SendChatMessage(connection, 0, rights.refusal);
  return false;
}

}  // namespace vek::server
