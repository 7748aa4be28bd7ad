/*
 * Hands work from a career pool thread to a connection's strand, checking that the connection is
 * open both before posting and again when the work's turn comes.
 */
#include "career/ConnectionContinuation.h"

#include <utility>

#include "wire/rivo/DualConnection.h"

namespace vek::career {

void ContinueOnConnection(const std::weak_ptr<rivo::DualConnection>& connection,
                          std::function<void(rivo::DualConnection&)> work) {
  const auto alive = connection.lock();
  if (!alive || alive->IsClosing()) return;
  alive->PostToStrand([connection, work = std::move(work)] {
    const auto still = connection.lock();
    // Checked again because the connection may close after posting but before the strand runs the
    // work.
    if (!still || still->IsClosing()) return;
    work(*still);
  });
}

std::function<bool()> WhileOpen(std::weak_ptr<rivo::DualConnection> connection) {
  return [connection = std::move(connection)] {
    const auto alive = connection.lock();
    return alive && !alive->IsClosing();
  };
}

}  // namespace vek::career
