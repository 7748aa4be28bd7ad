#pragma once
// Work that ends off the connection's strand (a backend's answer on a pool thread, a reload on a
// thread of its own) and then acts on the connection (send, dialog, command, disconnect) continues
// on that strand, in turn with the rest of its packets. It is skipped when the connection has gone,
// is closing or has its end claimed, before it is posted and again when it runs.
#include <functional>
#include <memory>

namespace rivo {

class DualConnection;

// Neither closing nor with its end claimed.
bool IsOpen(const DualConnection& connection);

void ContinueOnStrand(const std::weak_ptr<DualConnection>& connection,
                      std::function<void(DualConnection&)> work);

// True while the connection is open: work that moves nothing is skipped once it is not.
std::function<bool()> WhileOpen(std::weak_ptr<DualConnection> connection);

}  // namespace rivo
