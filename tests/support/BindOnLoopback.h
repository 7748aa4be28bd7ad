#pragma once
// Binds a test's cpp-httplib server to a free port of 127.0.0.1 with a listen queue as long as the
// system allows. The library listens with a queue of 5: a burst of the server's calls (a crowd's
// sign-ins checked side by side) overflows it on a busy machine, the kernel then drops the
// connections beyond it, and their requests fail after a second, as no real backend's would.
#include <cstdint>
#include <string>

namespace httplib {
class Server;
}  // namespace httplib

namespace vek::test {

// The port bound; throws, naming what, when there is none.
std::uint16_t BindOnLoopback(httplib::Server& server, const std::string& what);

}  // namespace vek::test
