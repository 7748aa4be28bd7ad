#include "support/ServerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>


extern char** environ;

// Given by tests/CMakeLists.txt; only the test programs that depend on the binary have it built.
#ifndef VEK_SERVER_BINARY
#define VEK_SERVER_BINARY ""
#endif

namespace vek::startup_test {

namespace {

// Only a guard against a hung server, never a measure of speed.
constexpr std::chrono::seconds kHangGuard{60};
constexpr std::chrono::milliseconds kPollInterval{10};

std::vector<std::string> Environment(const Launch& launch) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto eq = text.find('=');
    if (eq != std::string::npos) merged[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [name, value] : launch.env) {
    if (value) {
      merged[name] = *value;
    } else {
      merged.erase(name);
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : merged) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string LastLine(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
  const auto start = rest.rfind('\n');
  return std::string(start == std::string_view::npos ? rest : rest.substr(start + 1));
}

std::size_t Count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

ServerProcess::ServerProcess(const fs::path& folder, const Launch& launch)
    : consoleFile_(folder.string() + ".console") {
  if (std::string_view(VEK_SERVER_BINARY).empty()) {
    throw std::logic_error("this test program was not built with the server binary's path");
  }
  if (launch.raceFolder) fs::create_directories(folder / "races");
  std::vector<std::string> argTexts{VEK_SERVER_BINARY};
  argTexts.insert(argTexts.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> envTexts = Environment(launch);
  std::vector<char*> argv = Pointers(argTexts);
  std::vector<char*> envp = Pointers(envTexts);
  const std::string folderText = folder.string();
  const std::string consoleText = consoleFile_.string();

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  pid_ = ::fork();
  if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid_ == 0) {
    // Only calls that are safe between fork and exec.
    const int console = ::open(consoleText.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (console < 0 || ::chdir(folderText.c_str()) != 0) ::_exit(127);
    ::dup2(pipeFds[0], STDIN_FILENO);
    ::dup2(console, STDOUT_FILENO);
    ::dup2(console, STDERR_FILENO);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (launch.openFilesLimit) {
      const rlimit files{*launch.openFilesLimit, *launch.openFilesLimit};
      ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (launch.fileSizeLimit) {
      const rlimit size{*launch.fileSizeLimit, *launch.fileSizeLimit};
      ::setrlimit(RLIMIT_FSIZE, &size);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipeFds[0]);
  input_ = pipeFds[1];
}

ServerProcess::~ServerProcess() {
  CloseInput();
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    Reap(true);
  }
  std::error_code ec;
  fs::remove(consoleFile_, ec);
}

bool ServerProcess::Reap(bool block) {
  if (reaped_) return true;
  const pid_t done = ::waitpid(pid_, &status_, block ? 0 : WNOHANG);
  reaped_ = done == pid_;
  return reaped_;
}

bool ServerProcess::Running() {
  return !Reap(false);
}

bool ServerProcess::WaitForText(const fs::path& file, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ReadFile(file).find(text) != std::string::npos) return true;
    if (!Running()) return ReadFile(file).find(text) != std::string::npos;
    std::this_thread::sleep_for(kPollInterval);
  }
  ::kill(pid_, SIGKILL);
  return false;
}

void ServerProcess::SendInput(const std::string& text) {
  std::string_view rest = text;
  while (!rest.empty() && input_ >= 0) {
    const ssize_t written = ::write(input_, rest.data(), rest.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write to the server");
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

void ServerProcess::CloseInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

Outcome ServerProcess::Wait(bool closeInput) {
  if (closeInput) CloseInput();
  const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      Reap(true);
      break;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  Outcome outcome;
  outcome.exited = WIFEXITED(status_);
  outcome.exitCode = outcome.exited ? WEXITSTATUS(status_) : 0;
  outcome.signal = WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
  outcome.console = ReadFile(consoleFile_);
  return outcome;
}

Outcome ServerProcess::Kill() {
  CloseInput();
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    Reap(true);
  }
  return Wait(false);
}

Outcome RunServer(const fs::path& folder, const Launch& launch) {
  ServerProcess process(folder, launch);
  process.CloseInput();
  if (!process.WaitForText(process.ConsoleFile(), kStartingUpLine)) return process.Wait();
  Outcome outcome = process.Kill();
  outcome.started = true;
  return outcome;
}

}  // namespace vek::startup_test
