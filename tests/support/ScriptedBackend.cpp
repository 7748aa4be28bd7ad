#include "support/ScriptedBackend.h"

#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace vek::test {

namespace {

// A request head longer than this is none the clients under test send.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;

}  // namespace

ScriptedBackend::ScriptedBackend(const std::string& host, Script script)
    : script_(std::move(script)), server_(host, [this](int connection) { Serve(connection); }) {}

std::vector<std::string> ScriptedBackend::Heads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

void ScriptedBackend::Serve(int connection) {
  std::string received;
  char chunk[4096];
  std::size_t end = std::string::npos;
  while (end == std::string::npos && received.size() < kMaxHeadBytes) {
    const ssize_t n = ::recv(connection, chunk, sizeof(chunk), 0);
    if (n <= 0) return;
    received.append(chunk, static_cast<std::size_t>(n));
    end = received.find("\r\n\r\n");
  }
  {
    std::lock_guard lock(mutex_);
    heads_.push_back(end == std::string::npos ? received : received.substr(0, end + 2));
  }
  if (!SendAll(connection, script_.answer)) return;
  while (!script_.again.empty() && SendAll(connection, script_.again)) {
  }
  // The answer ends with the connection, read to its close or not.
  ::shutdown(connection, SHUT_WR);
}

bool HasIpv6Loopback() {
  std::uint16_t port = 0;
  const int listener = ListenOnLoopback("::1", port);
  if (listener < 0) return false;
  ::close(listener);
  return true;
}

}  // namespace vek::test
