#pragma once
// The real vek-server binary for the benchmarks that drive it: found beside the benchmark in the
// build (or named by VEK_SERVER_BINARY), run in a temporary folder of its own on free ports.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "core/ConfigFile.h"
#include "core/CoreServerConfig.h"

namespace vek::bench {

namespace fs = std::filesystem;

// Guards against a server that does not start; never reached by a working one.
inline constexpr auto kServerStartGuard = std::chrono::seconds(30);

inline std::optional<fs::path> FindServerBinary() {
  if (const char* named = std::getenv("VEK_SERVER_BINARY")) return fs::path(named);
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  // The build puts bench/ and src/ side by side.
  const fs::path beside = self.parent_path().parent_path() / "src" / "vek-server";
  if (fs::exists(beside)) return beside;
  return std::nullopt;
}

inline std::uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  socklen_t size = sizeof any;
  bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any);
  getsockname(fd, reinterpret_cast<sockaddr*>(&any), &size);
  close(fd);
  return ntohs(any.sin_port);
}

// The server binary in a temporary folder of its own, logging to a file there, for as long as
// the object lives. `prepare` may change the configuration and lay files into the folder first.
class ServerProcess {
 public:
  using Prepare = std::function<void(server::CoreServerConfig&, const fs::path& folder)>;

  explicit ServerProcess(const Prepare& prepare = {}) {
    const auto binary = FindServerBinary();
    if (!binary) return;
    std::random_device random;
    folder_ = fs::temp_directory_path() / ("vek-bench-server-" + std::to_string(random()));
    fs::create_directories(folder_);
    // The server refuses to start without its race folder.
    fs::create_directories(folder_ / "races");
    server::CoreServerConfig config;
    config.multiplayer.gamePort = port_ = FreePort();
    config.webapi.apiPort = FreePort();
    // Idle connections must outlive the measurement.
    config.purgatory.timeoutSeconds = 120;
    if (prepare) prepare(config, folder_);
    api_port_ = config.webapi.apiPort;
    std::ofstream(folder_ / "core-server.json") << ConfigDocumentText(config);
    std::string program = binary->string();
    const std::string dir = folder_.string();
    // No update check: it would ask a service outside this machine.
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::string_view(*entry).rfind("VEK_VERSIONING_URL=", 0) != 0) env.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (auto& text : env) envp.push_back(text.data());
    envp.push_back(nullptr);
    char* argv[] = {program.data(), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      if (null < 0 || chdir(dir.c_str()) != 0) _exit(127);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    const auto guard = std::chrono::steady_clock::now() + kServerStartGuard;
    while (std::chrono::steady_clock::now() < guard && waitpid(pid_, nullptr, WNOHANG) == 0) {
      const int fd = ConnectLoopback(port_);
      if (fd >= 0) {
        close(fd);
        ready_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~ServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool Ready() const { return ready_; }
  std::uint16_t Port() const { return port_; }
  std::uint16_t ApiPort() const { return api_port_; }
  pid_t Pid() const { return pid_; }

  struct Ended {
    double seconds = 0;
    // The exit code; -1 when the process was killed (by the guard or otherwise).
    int exit_code = -1;
  };
  // Sends signal and waits for the process to end, killing it after guard; how long it took.
  Ended StopWithSignal(int signal, std::chrono::seconds guard) {
    const auto start = std::chrono::steady_clock::now();
    Ended ended;
    if (pid_ <= 0) return ended;
    kill(pid_, signal);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() - start > guard) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ended.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(status)) ended.exit_code = WEXITSTATUS(status);
    pid_ = -1;
    return ended;
  }

 private:
  fs::path folder_;
  std::uint16_t port_ = 0;
  std::uint16_t api_port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// A field of a process's /proc status in KiB ("VmRSS:", "VmHWM:"); 0 when it has none.
inline std::size_t ProcStatusKb(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(line.find_first_of("0123456789")));
  }
  return 0;
}

// The sockets a process holds open.
inline std::size_t OpenSockets(pid_t pid) {
  std::size_t sockets = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(entry.path(), link_ec).native().rfind("socket:", 0) == 0) ++sockets;
  }
  return sockets;
}

// User plus system CPU seconds of a process so far, from /proc.
inline double ProcessCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command name, which is in parentheses and may hold blanks.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace vek::bench
