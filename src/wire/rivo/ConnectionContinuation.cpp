/*
 * Work runs on a connection's strand only while the connection exists and is open, checked both
 * before posting and again when the posted task runs.
 */
#include "wire/rivo/ConnectionContinuation.h"

#include <utility>

#include "wire/rivo/DualConnection.h"

namespace rivo {

bool IsOpen(const DualConnection& connection) {
  return !connection.IsClosing() && !connection.IsEndClaimed();
}

void ContinueOnStrand(const std::weak_ptr<DualConnection>& connection,
                      std::function<void(DualConnection&)> work) {
  const auto alive = connection.lock();
  if (!alive || !IsOpen(*alive)) return;
  // The task captures the weak pointer, not alive, so a queued task does not keep the connection
  // alive.
  alive->PostToStrand([connection, work = std::move(work)] {
    const auto still = connection.lock();
    if (still && IsOpen(*still)) work(*still);
  });
}

std::function<bool()> WhileOpen(std::weak_ptr<DualConnection> connection) {
  return [connection = std::move(connection)] {
    const auto alive = connection.lock();
    return alive && IsOpen(*alive);
  };
}

}  // namespace rivo
