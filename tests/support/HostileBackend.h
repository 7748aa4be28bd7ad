#pragma once
// An outside HTTP service gone wrong, played inside the test over raw sockets on 127.0.0.1: every
// request is answered with what no HTTP library would send. Either a whole answer whose reason
// phrase runs so many bytes, or a head that never ends - a status line, a header line, header
// after header, a chunk-size line or a chunk extension streamed for as long as the client reads.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "support/RawLoopbackServer.h"

namespace vek::test {

enum class Hostility {
  LongReasonPhrase,  // "HTTP/1.1 503 xxx...x" of the given length, then a whole answer
  EndlessStatusLine,
  EndlessHeaderLine,
  EndlessHeaders,
  EndlessChunkSizeLine,
  EndlessChunkExtension,
};

// The name of a hostility, for a test's trace.
const char* NameOf(Hostility hostility);

class HostileBackend {
 public:
  // reason_bytes: the reason phrase's length, for LongReasonPhrase.
  explicit HostileBackend(Hostility hostility, std::size_t reason_bytes = 0);
  // Ends every stream still sent and waits for the threads.
  ~HostileBackend() = default;
  HostileBackend(const HostileBackend&) = delete;
  HostileBackend& operator=(const HostileBackend&) = delete;

  std::uint16_t Port() const { return server_.Port(); }
  // Answers the connections taken from now on so.
  void Become(Hostility hostility, std::size_t reason_bytes = 0);
  // Connections taken so far.
  std::size_t Connections() const;
  // Connections the client has ended: it closed the connection, after the whole answer or in the
  // middle of an endless one.
  std::size_t HungUp() const;

 private:
  void Serve(int connection);

  mutable std::mutex mutex_;
  Hostility hostility_;
  std::size_t reason_bytes_;
  std::size_t hung_up_ = 0;
  // Last: it ends first, while what its connections use is still there.
  RawLoopbackServer server_;
};

}  // namespace vek::test
