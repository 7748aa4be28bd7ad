#include "chat/CommandRights.h"

#include "core/components/RCONComponent.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

bool IsRconAuthorized(const rivo::DualConnection& connection) {
  return connection.HasComponent<components::RCONComponent>();
}

}  // namespace vek::server
