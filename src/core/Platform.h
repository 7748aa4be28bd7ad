#pragma once
// What differs between the operating systems the server is built for, kept in one place so the
// rest of the code reads the same everywhere.

namespace vek::platform {

// Holds the system's socket library while it lives: some systems need it started before the
// first socket and stopped after the last. On Linux sockets need no start-up, so this does
// nothing. Throws std::system_error when the library cannot be started.
class SocketLibrary {
 public:
  SocketLibrary();
  ~SocketLibrary();
  SocketLibrary(const SocketLibrary&) = delete;
  SocketLibrary& operator=(const SocketLibrary&) = delete;
};

}  // namespace vek::platform
