#include "abuse/ServerUnderTest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

#include "core/ConfigFile.h"
#include "support/FreePort.h"
#include "support/ServerProcess.h"
#include "support/WaitFor.h"

namespace vek::abuse_test {

namespace {

// Only guards against a hung server, never a measure of speed.
constexpr std::chrono::seconds kHangGuard{60};
// The server runs under the same sanitizers as the tests; the abuse checks read its memory, so
// freed memory must go back to the system soon. Options already in the environment come later
// and win.
constexpr std::string_view kServerAsanOptions =
    "quarantine_size_mb=4:thread_local_quarantine_size_kb=64:allocator_release_to_os_interval_ms=100";
constexpr std::string_view kServerTsanOptions = "allocator_release_to_os_interval_ms=100";

bool Connects(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
  ::close(fd);
  return connected;
}

// The sanitizer options for the server first, so that options already in the environment win.
std::string Joined(std::string_view server_options, const char* name) {
  const char* inherited = std::getenv(name);
  std::string text(server_options);
  if (inherited != nullptr && *inherited != '\0') text += std::string(":") + inherited;
  return text;
}

}  // namespace

ServerUnderTest::ServerUnderTest(int timeout_seconds) {
  config_ = folder_.path() / "core-server.json";
  game_port_ = test::ReservedPort();
  api_port_ = test::ReservedPort();

  server::CoreServerConfig config;
  config.multiplayer.gamePort = game_port_;
  config.webapi.apiPort = api_port_;
  config.purgatory.enabled = true;
  config.purgatory.timeoutSeconds = timeout_seconds;
  std::ofstream(config_, std::ios::binary) << ConfigDocumentText(config);

  startup_test::Launch launch;
  launch.args = {"--config-path", config_.string(), "--log-path",
                 (folder_.path() / "core-server.log").string()};
  launch.env["ASAN_OPTIONS"] = Joined(kServerAsanOptions, "ASAN_OPTIONS");
  launch.env["TSAN_OPTIONS"] = Joined(kServerTsanOptions, "TSAN_OPTIONS");
  // The race folder the server needs to start ("./races" in its working folder) is laid out too.
  process_ = std::make_unique<startup_test::ServerProcess>(folder_.path(), launch);
}

ServerUnderTest::~ServerUnderTest() = default;

bool ServerUnderTest::Running() {
  return process_->Running();
}

pid_t ServerUnderTest::Pid() const {
  return process_->Pid();
}

bool ServerUnderTest::WaitUntilListening() {
  bool listening = false;
  test::WaitFor(
      [&] {
        if (!Running()) return true;
        listening = Connects(game_port_);
        return listening;
      },
      kHangGuard);
  return listening;
}

std::string ServerUnderTest::Output() const {
  return startup_test::ReadFile(process_->ConsoleFile()) +
         startup_test::ReadFile(folder_.path() / "core-server.log");
}

}  // namespace vek::abuse_test
