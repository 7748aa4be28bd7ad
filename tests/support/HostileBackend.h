#pragma once
// An outside HTTP service gone wrong, played inside the test over raw sockets on 127.0.0.1: every
// request is answered with what no HTTP library would send. Either a whole answer whose reason
// phrase runs so many bytes, or a head that never ends - a status line, a header line, header
// after header, a chunk-size line or a chunk extension streamed for as long as the client reads.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
  ~HostileBackend();
  HostileBackend(const HostileBackend&) = delete;
  HostileBackend& operator=(const HostileBackend&) = delete;

  std::uint16_t Port() const { return port_; }
  // Answers the connections taken from now on so.
  void Become(Hostility hostility, std::size_t reason_bytes = 0);
  // Connections taken so far.
  std::size_t Connections() const;
  // Connections the client has ended: it closed the connection, after the whole answer or in the
  // middle of an endless one.
  std::size_t HungUp() const;

 private:
  void Accept();
  void Serve(int connection);
  // Sends all of text; false when the client has gone.
  static bool SendAll(int connection, const std::string& text);

  Hostility hostility_;
  std::size_t reason_bytes_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> servers_;
  std::size_t hung_up_ = 0;
  bool ending_ = false;
  std::thread acceptor_;
};

}  // namespace vek::test
