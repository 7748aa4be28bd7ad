#include "abuse/ServerUnderTest.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/ConfigFile.h"
#include "support/FreePort.h"
#include "support/ServerProcess.h"

extern char** environ;

namespace vek::abuse_test {

namespace {

// Only guards against a hung server, never a measure of speed.
constexpr std::chrono::seconds kHangGuard{60};
constexpr std::chrono::milliseconds kPollInterval{20};
// The server runs under the same sanitizers as the tests; the abuse checks read its memory, so
// freed memory must go back to the system soon. Options already in the environment come later
// and win.
constexpr std::string_view kServerAsanOptions =
    "quarantine_size_mb=4:thread_local_quarantine_size_kb=64:allocator_release_to_os_interval_ms=100";
constexpr std::string_view kServerTsanOptions = "allocator_release_to_os_interval_ms=100";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path MakeFolder() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("vek-abuse-" + std::to_string(random()));
    if (fs::create_directory(candidate)) return candidate;
  }
  throw std::runtime_error("no temporary folder");
}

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

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Starts a program with its output going to output_file, in folder (when given).
pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env, const fs::path& output_file,
            const fs::path& folder) {
  std::vector<char*> argv = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  const std::string output_text = output_file.string();
  const std::string folder_text = folder.string();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    // Only calls that are safe between fork and exec.
    const int out = ::open(output_text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0) ::_exit(127);
    if (!folder_text.empty() && ::chdir(folder_text.c_str()) != 0) ::_exit(127);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

}  // namespace

ProgramOutcome RunProgram(const std::vector<std::string>& args, std::chrono::seconds hang_guard) {
  const fs::path output = MakeFolder();
  const fs::path output_file = output / "output";
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  const pid_t pid = Spawn(args, env, output_file, {});
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + hang_guard;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  ProgramOutcome outcome;
  outcome.exited = WIFEXITED(status);
  outcome.exit_code = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.output = ReadFile(output_file);
  std::error_code ec;
  fs::remove_all(output, ec);
  return outcome;
}

ServerUnderTest::ServerUnderTest(int timeout_seconds) : folder_(MakeFolder()) {
  config_ = folder_ / "core-server.json";
  game_port_ = test::ReservedPort();
  api_port_ = test::ReservedPort();

  server::CoreServerConfig config;
  config.multiplayer.gamePort = game_port_;
  config.webapi.apiPort = api_port_;
  config.purgatory.enabled = true;
  config.purgatory.timeoutSeconds = timeout_seconds;
  std::ofstream(config_, std::ios::binary) << ConfigDocumentText(config);

  startup_test::Launch launch;
  launch.args = {"--config-path", config_.string(), "--log-path", (folder_ / "core-server.log").string()};
  // No update check: it would ask a service outside this machine.
  launch.env["VEK_VERSIONING_URL"] = std::nullopt;
  launch.env["ASAN_OPTIONS"] = Joined(kServerAsanOptions, "ASAN_OPTIONS");
  launch.env["TSAN_OPTIONS"] = Joined(kServerTsanOptions, "TSAN_OPTIONS");
  // The race folder the server needs to start ("./races" in its working folder) is laid out too.
  process_ = std::make_unique<startup_test::ServerProcess>(folder_, launch);
}

ServerUnderTest::~ServerUnderTest() {
  process_.reset();
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

bool ServerUnderTest::Running() {
  return process_->Running();
}

pid_t ServerUnderTest::Pid() const {
  return process_->Pid();
}

bool ServerUnderTest::WaitUntilListening() {
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!Running()) return false;
    if (Connects(game_port_)) return true;
    std::this_thread::sleep_for(kPollInterval);
  }
  return false;
}

std::string ServerUnderTest::Output() const {
  return ReadFile(process_->ConsoleFile()) + ReadFile(folder_ / "core-server.log");
}

}  // namespace vek::abuse_test
