#pragma once
// The name a signed-in connection plays under, as the commands log and compare it:
// the typist's own, or the player a command acts on.
#include <string>

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

// Only for a connection that has signed in.
std::string SignedName(const rivo::DualConnection& connection);

}  // namespace vek::server
