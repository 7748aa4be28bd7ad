#pragma once
// A port of 127.0.0.1 that nothing listens on now: bound by the system, then let go. Good for a
// backend address that must refuse connections, or a port handed to a server started later.
#include <cstdint>

namespace vek::test {

std::uint16_t FreeLoopbackPort();

}  // namespace vek::test
