#pragma once
// A port for a server that a test starts later, or for an address that must refuse connections.
// It is free for TCP and UDP on every address, and reserved for this test program until it ends:
// a lock on a file named after the port keeps every other test program (each reserves the same
// way) from choosing it, and it lies below the system's ephemeral range, where the port-0 binds of
// the tests that run beside this one land. So nothing takes it between the choice and the bind.
#include <cstdint>

namespace vek::test {

std::uint16_t ReservedPort();

}  // namespace vek::test
