/*
 * Reads the name from the connection's SignedPlayer component, dereferenced without a null check.
 */
#include "core/components/SignedName.h"

#include "core/components/SignedPlayer.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

std::string SignedName(const rivo::DualConnection& connection) {
  return connection.GetComponent<components::SignedPlayer>()->Name();
}

}  // namespace vek::server
