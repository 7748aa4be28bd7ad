#include "support/ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "support/WaitFor.h"

extern char** environ;

namespace vek::test {

namespace fs = std::filesystem;

namespace {

// Writes into the pipe whose write end is fd until it takes no more; returns the bytes written.
std::size_t FillPipe(int fd) {
  // A description of this side's own that never waits: the program's, shared with this one until
  // now, keeps waiting as it always has.
  const std::string again = "/proc/self/fd/" + std::to_string(fd);
  const int own = ::open(again.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) throw std::system_error(errno, std::generic_category(), "open the held output again");
  std::size_t filled = 0;
  const std::string filler(4096, '.');
  // Whole pages first, then single bytes into what is left of the last one.
  for (std::size_t chunk : {filler.size(), std::size_t{1}}) {
    for (;;) {
      const ssize_t written = ::write(own, filler.data(), chunk);
      if (written > 0) {
        filled += static_cast<std::size_t>(written);
        continue;
      }
      if (written < 0 && errno == EINTR) continue;
      break;
    }
  }
  ::close(own);
  return filled;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> Environment(const ProgramLaunch& launch) {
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

// What separates one sanitizer option from the next, as the sanitizers read their options.
constexpr const char* kOptionSeparators = " ,:\n\t\r";

// A sanitizer's options name its suppressions file by path, and the test run names one inside the
// checkout (scripts/test does): another user could not read it in a private folder, and the
// sanitized program would stop before its first line. That user reads a copy in the folder it is
// started from.
void StageSuppressionFiles(std::vector<std::string>& environment, const fs::path& folder) {
  constexpr std::string_view kOption = "suppressions=";
  for (std::string& entry : environment) {
    const std::size_t eq = entry.find('=');
    const std::string name = entry.substr(0, eq);
    if (!std::string_view(name).ends_with("SAN_OPTIONS")) continue;
    for (std::size_t at = entry.find(kOption, eq + 1); at != std::string::npos;
         at = entry.find(kOption, at)) {
      const std::size_t begin = at + kOption.size();
      // Only an option of its own, not the tail of another one's name.
      if (at != eq + 1 && std::string_view(kOptionSeparators).find(entry[at - 1]) == std::string_view::npos) {
        at = begin;
        continue;
      }
      const std::size_t end = std::min(entry.find_first_of(kOptionSeparators, begin), entry.size());
      const fs::path original = entry.substr(begin, end - begin);
      const fs::path copy = folder / (name + "-suppressions.txt");
      std::error_code not_copied;
      if (original.empty() || !fs::is_regular_file(original, not_copied) ||
          !fs::copy_file(original, copy, fs::copy_options::overwrite_existing, not_copied)) {
        // Left as named: the sanitizer says it cannot read it, which is the truth.
        at = begin;
        continue;
      }
      fs::permissions(copy, fs::perms(0644), not_copied);
      entry.replace(begin, end - begin, copy.string());
      at = begin + copy.string().size();
    }
  }
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

// The checkout may sit in a folder only its owner may enter (a clone made by mktemp -d, as the
// CI's own is): another user could not even start a program there. That user runs it from a
// folder of its own that everyone may enter, linked when the program is one everyone may run,
// copied otherwise.
fs::path ChildProcess::StagedFor(const fs::path& program) {
  staged_.emplace();
  fs::permissions(staged_->path(), fs::perms(0755));
  const fs::path staged = staged_->path() / program.filename();
  std::error_code not_linked;
  if ((fs::status(program).permissions() & fs::perms::others_exec) == fs::perms::none) {
    not_linked = std::make_error_code(std::errc::permission_denied);
  } else {
    fs::create_hard_link(program, staged, not_linked);
  }
  if (not_linked) {
    fs::copy_file(program, staged);
    fs::permissions(staged, fs::perms(0755));
  }
  return staged;
}

ChildProcess::ChildProcess(const ProgramLaunch& launch)
    : input_file_(captured_.path() / "input"),
      output_file_(captured_.path() / "output"),
      errors_file_(captured_.path() / "errors") {
  // A program that ends before it has read its input must not end the test with SIGPIPE.
  if (launch.input) {
    std::ofstream file(input_file_, std::ios::binary);
    file << *launch.input;
    if (!file) throw std::runtime_error("cannot write the input of " + launch.program.string());
  }
  const fs::path program = launch.user ? StagedFor(launch.program) : launch.program;
  std::vector<std::string> arg_texts{program.string()};
  arg_texts.insert(arg_texts.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> env_texts = Environment(launch);
  if (launch.user) StageSuppressionFiles(env_texts, staged_->path());
  std::vector<char*> argv = Pointers(arg_texts);
  std::vector<char*> envp = Pointers(env_texts);
  const std::string folder_text = launch.folder.string();
  const std::string output_text = output_file_.string();
  const std::string errors_text = errors_file_.string();
  const std::string input_text = launch.input ? input_file_.string() : std::string();

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  int held_fds[2] = {-1, -1};
  if (launch.hold_output && ::pipe2(held_fds, O_CLOEXEC) != 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  if (launch.hold_output && launch.fill_held_output) {
    try {
      FillPipe(held_fds[1]);
    } catch (...) {
      for (const int fd : {pipe_fds[0], pipe_fds[1], held_fds[0], held_fds[1]}) ::close(fd);
      throw;
    }
  }
  pid_ = ::fork();
  if (pid_ < 0) {
    for (const int fd : {pipe_fds[0], pipe_fds[1], held_fds[0], held_fds[1]}) {
      if (fd >= 0) ::close(fd);
    }
    throw std::system_error(errno, std::generic_category(), "fork");
  }
  if (pid_ == 0) {
    // Only calls that are safe between fork and exec.
    const int input = input_text.empty() ? pipe_fds[0] : ::open(input_text.c_str(), O_RDONLY);
    const int output =
        launch.hold_output ? held_fds[1] : ::open(output_text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errors = launch.separate_errors || launch.hold_output
                           ? ::open(errors_text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                           : output;
    if (input < 0 || output < 0 || errors < 0) ::_exit(127);
    if (!folder_text.empty() && ::chdir(folder_text.c_str()) != 0) ::_exit(127);
    ::dup2(input, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(errors, STDERR_FILENO);
    for (const int fd : launch.closed_descriptors) ::close(fd);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    if (launch.open_files_limit || launch.open_files_soft_limit) {
      rlimit files{};
      ::getrlimit(RLIMIT_NOFILE, &files);
      if (launch.open_files_limit) files.rlim_max = *launch.open_files_limit;
      files.rlim_cur = launch.open_files_soft_limit.value_or(files.rlim_max);
      ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (launch.file_size_limit) {
      const rlimit size{*launch.file_size_limit, *launch.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &size);
    }
    if (launch.user) {
      const gid_t group = *launch.user;
      if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(*launch.user) != 0) ::_exit(127);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(pipe_fds[0]);
  input_ = pipe_fds[1];
  held_read_ = held_fds[0];
  held_write_ = held_fds[1];
  if (launch.hold_output) std::ofstream(output_file_, std::ios::binary | std::ios::trunc);
  if (launch.input) CloseInput();
}

ChildProcess::~ChildProcess() {
  CloseInput();
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    Reap(true);
  }
  // The program's end closed its side of the pipe: the reader has met its end.
  if (held_write_ >= 0) ::close(held_write_);
  if (held_reader_.joinable()) held_reader_.join();
  if (held_read_ >= 0) ::close(held_read_);
}

std::size_t ChildProcess::FillHeldOutput() {
  if (held_write_ < 0) throw std::logic_error("the output is not held, or was filled already");
  const std::size_t filled = FillPipe(held_write_);
  ::close(held_write_);
  held_write_ = -1;
  return filled;
}

void ChildProcess::ReadHeldOutput() {
  if (held_read_ < 0 || held_reader_.joinable()) return;
  if (held_write_ >= 0) {
    ::close(held_write_);
    held_write_ = -1;
  }
  held_reader_ = std::thread([fd = held_read_, path = output_file_] {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      out.write(buffer, got);
      out.flush();
    }
  });
}

bool ChildProcess::Reap(bool block) {
  if (reaped_) return true;
  pid_t done;
  do {
    done = ::waitpid(pid_, &status_, block ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  reaped_ = done == pid_;
  return reaped_;
}

bool ChildProcess::Running() {
  return !Reap(false);
}

std::string ChildProcess::Output() const {
  return ReadAll(output_file_);
}

bool ChildProcess::WaitForText(const fs::path& file, const std::string& text,
                               std::chrono::seconds hang_guard) {
  const auto has_text = [&] { return ReadAll(file).find(text) != std::string::npos; };
  // A program that ended may have written the text just before.
  if (WaitFor([&] { return has_text() || !Running(); }, hang_guard)) return has_text();
  ::kill(pid_, SIGKILL);
  return false;
}

void ChildProcess::SendInput(std::string_view text) {
  while (!text.empty() && input_ >= 0) {
    const ssize_t written = ::write(input_, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "write to the program");
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

void ChildProcess::CloseInput() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

void ChildProcess::Signal(int signal) {
  if (!reaped_) ::kill(pid_, signal);
}

ProgramOutcome ChildProcess::Wait(bool close_input, std::chrono::seconds hang_guard) {
  if (close_input) CloseInput();
  if (!WaitFor([&] { return !Running(); }, hang_guard)) {
    ::kill(pid_, SIGKILL);
    Reap(true);
  }
  // What it wrote last reaches the output file before the file is read.
  if (held_reader_.joinable()) held_reader_.join();
  ProgramOutcome outcome;
  outcome.exited = WIFEXITED(status_);
  outcome.exit_code = outcome.exited ? WEXITSTATUS(status_) : -1;
  outcome.signal = WIFSIGNALED(status_) ? WTERMSIG(status_) : 0;
  outcome.output = ReadAll(output_file_);
  outcome.errors = ReadAll(errors_file_);
  return outcome;
}

ProgramOutcome ChildProcess::Kill() {
  CloseInput();
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    Reap(true);
  }
  return Wait(false);
}

ProgramOutcome RunProgram(const ProgramLaunch& launch, std::chrono::seconds hang_guard) {
  ChildProcess program(launch);
  return program.Wait(true, hang_guard);
}

std::size_t OpenDescriptorsOf(pid_t pid) {
  std::error_code error;
  const auto entries = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
  return error ? 0 : static_cast<std::size_t>(std::distance(entries, std::filesystem::directory_iterator()));
}

}  // namespace vek::test
