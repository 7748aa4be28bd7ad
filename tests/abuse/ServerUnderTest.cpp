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

// A port that is free for TCP (and for UDP when asked) on every address, as the server binds
// them. Another program may take it before the server does; that shows as a server that does
// not start.
std::uint16_t FreePort(bool udp_too) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t size = sizeof any;
    if (tcp < 0 || ::bind(tcp, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
        ::getsockname(tcp, reinterpret_cast<sockaddr*>(&any), &size) != 0) {
      throw std::system_error(errno, std::generic_category(), "free port");
    }
    bool free = true;
    if (udp_too) {
      const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      free = udp >= 0 && ::bind(udp, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
      if (udp >= 0) ::close(udp);
    }
    ::close(tcp);
    if (free) return ntohs(any.sin_port);
  }
  throw std::runtime_error("no free port");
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

std::vector<std::string> ServerEnvironment() {
  std::map<std::string, std::string> options{{"ASAN_OPTIONS", std::string(kServerAsanOptions)},
                                             {"TSAN_OPTIONS", std::string(kServerTsanOptions)}};
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto eq = text.find('=');
    const std::string name = text.substr(0, eq);
    // No update check: it would ask a service outside this machine.
    if (name == "VEK_VERSIONING_URL") continue;
    if (const auto it = options.find(name); it != options.end() && eq != std::string::npos) {
      it->second += ":" + text.substr(eq + 1);
      continue;
    }
    out.push_back(text);
  }
  for (const auto& [name, value] : options) out.push_back(name + "=" + value);
  return out;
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
  // The server does not start without its race folder ("./races" in its working folder).
  fs::create_directory(folder_ / "races");
  config_ = folder_ / "core-server.json";
  console_ = folder_ / "console.txt";
  game_port_ = FreePort(true);
  do {
    api_port_ = FreePort(false);
  } while (api_port_ == game_port_);

  server::CoreServerConfig config;
  config.multiplayer.gamePort = game_port_;
  config.webapi.apiPort = api_port_;
  config.purgatory.enabled = true;
  config.purgatory.timeoutSeconds = timeout_seconds;
  std::ofstream(config_, std::ios::binary) << ConfigDocumentText(config);

  pid_ = Spawn({VEK_SERVER_BINARY, "--config-path", config_.string(), "--log-path",
                (folder_ / "core-server.log").string()},
               ServerEnvironment(), console_, folder_);
}

ServerUnderTest::~ServerUnderTest() {
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

bool ServerUnderTest::Running() {
  if (reaped_) return false;
  reaped_ = ::waitpid(pid_, &status_, WNOHANG) == pid_;
  return !reaped_;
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
  return ReadFile(console_) + ReadFile(folder_ / "core-server.log");
}

}  // namespace vek::abuse_test
