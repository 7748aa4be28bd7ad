#pragma once
// Career callbacks run on pool threads; what they do to a connection (send, dialog, command,
// disconnect) continues on that connection's strand, like the rest of its packets, and is skipped
// when the connection closed in between.
#include <functional>
#include <memory>

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::career {

void ContinueOnConnection(const std::weak_ptr<rivo::DualConnection>& connection,
                          std::function<void(rivo::DualConnection&)> work);

// True while the connection is open: career work that moves nothing is skipped once it is not.
std::function<bool()> WhileOpen(std::weak_ptr<rivo::DualConnection> connection);

}  // namespace vek::career
