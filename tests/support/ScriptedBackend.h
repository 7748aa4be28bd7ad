#pragma once
// An outside HTTP service played over a raw socket on a loopback address, 127.0.0.1 or ::1: it
// reads each request's head, keeps it, and sends back the bytes it was given, then closes; or
// sends them again and again for as long as the client reads. For answers an HTTP library would
// not write as asked (interim answers before the real one) and for what the client puts in the
// head of its request.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "support/RawLoopbackServer.h"

namespace vek::test {

struct Script {
  std::string answer;
  // Sent after the answer without end, when not empty.
  std::string again;
};

class ScriptedBackend {
 public:
  // host: "127.0.0.1" or "::1". Throws when it cannot listen there.
  ScriptedBackend(const std::string& host, Script script);
  // Ends every answer still sent and waits for the threads.
  ~ScriptedBackend() = default;
  ScriptedBackend(const ScriptedBackend&) = delete;
  ScriptedBackend& operator=(const ScriptedBackend&) = delete;

  std::uint16_t Port() const { return server_.Port(); }
  // The request heads read so far, each with its last line's break but not the blank line.
  std::vector<std::string> Heads() const;

 private:
  void Serve(int connection);

  const Script script_;
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  // Last: it ends first, while what its connections use is still there.
  RawLoopbackServer server_;
};

// Whether this machine has an IPv6 loopback a backend can listen on.
bool HasIpv6Loopback();

}  // namespace vek::test
