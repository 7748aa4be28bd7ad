#pragma once
// The one runner of the programs the tests start (the server binary, the abuse tool, the account
// tool): starts one with its arguments, environment and working folder, keeps its standard input
// open until told, captures what it prints into files of its own, waits for a text there, signals
// it and reaps it. No shell comes between: arguments reach the program as they are.
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/TempFolder.h"

namespace vek::test {

// Only a guard against a hung program, never a measure of speed.
inline constexpr std::chrono::seconds kProgramHangGuard{60};

struct ProgramLaunch {
  std::filesystem::path program;
  std::vector<std::string> args;
  // Variables set for the program (nullopt: removed); everything else is inherited.
  std::map<std::string, std::optional<std::string>> env;
  // Its working folder; empty for the test's own.
  std::filesystem::path folder;
  // Largest file the program may write, in bytes (a larger write kills it with SIGXFSZ).
  std::optional<rlim_t> file_size_limit;
  // Most file descriptors the program may hold open at once.
  std::optional<rlim_t> open_files_limit;
  // A soft open-files limit below that hard one (or below the inherited hard one), as a shell
  // gives; the program may raise it up to the hard one itself.
  std::optional<rlim_t> open_files_soft_limit;
  // The user it runs as, with that user's id as its group too; the runner's own when empty (only
  // the superuser may give another). It starts the program from a folder of its own, so that the
  // folder the program sits in need not be one that user may enter; a sanitizer's suppressions file
  // named in the environment is read from a copy there too.
  std::optional<uid_t> user;
  // Its error output goes to a file of its own instead of in turn with the rest.
  bool separate_errors = false;
  // Its whole standard input, read from a file; without it the input is a pipe that stays open
  // until CloseInput.
  std::optional<std::string> input;
  // Its standard output goes into a pipe that nobody reads until ReadHeldOutput, as a supervisor
  // or a `| tee` that stopped reading leaves it; its error output then goes to a file of its own.
  bool hold_output = false;
  // With hold_output: the pipe is already full when the program starts, as a console that nobody
  // has read for a while leaves it, so that its very first write finds no room.
  bool fill_held_output = false;
  // Standard descriptors it starts with closed (0, 1 or 2), as `>&- 2>&-` or a supervisor that
  // closes them leaves it.
  std::vector<int> closed_descriptors;
};

struct ProgramOutcome {
  bool exited = false;
  int exit_code = -1;  // when exited
  int signal = 0;      // when killed by a signal
  // Everything it printed, or only its standard output when the errors go separately.
  std::string output;
  std::string errors;
};

class ChildProcess {
 public:
  explicit ChildProcess(const ProgramLaunch& launch);
  // Kills the program unless it has ended, and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  bool Running();
  const std::filesystem::path& OutputFile() const { return output_file_; }
  std::string Output() const;

  // Waits until file holds text or the program has ended; true when the text is there. Gives up
  // (killing the program) after hang_guard.
  bool WaitForText(const std::filesystem::path& file, const std::string& text,
                   std::chrono::seconds hang_guard = kProgramHangGuard);
  bool WaitForOutput(const std::string& text) { return WaitForText(output_file_, text); }

  // With hold_output: writes into the pipe until it takes no more, so that the program's next
  // write finds it full; returns the bytes written.
  std::size_t FillHeldOutput();
  // With hold_output: from now on the pipe is read into OutputFile, to the program's end.
  void ReadHeldOutput();

  void SendInput(std::string_view text);
  void CloseInput();
  void Signal(int signal);
  // Waits for the end, first closing the input unless told not to; kills the program after
  // hang_guard.
  ProgramOutcome Wait(bool close_input = true, std::chrono::seconds hang_guard = kProgramHangGuard);
  // Kills the program and reaps it.
  ProgramOutcome Kill();

 private:
  bool Reap(bool block);
  // The path another user starts program from.
  std::filesystem::path StagedFor(const std::filesystem::path& program);

  TempFolder captured_;
  // Where a program run as another user is started from; removed after the program is reaped.
  std::optional<TempFolder> staged_;
  std::filesystem::path input_file_;
  std::filesystem::path output_file_;
  std::filesystem::path errors_file_;
  pid_t pid_ = -1;
  int input_ = -1;
  // With hold_output: the pipe's two ends as this side holds them, until read or filled.
  int held_read_ = -1;
  int held_write_ = -1;
  std::thread held_reader_;
  bool reaped_ = false;
  int status_ = 0;
};

// Runs the program to its end; kills it after hang_guard.
ProgramOutcome RunProgram(const ProgramLaunch& launch, std::chrono::seconds hang_guard = kProgramHangGuard);

// The descriptors a running process holds open now; 0 once it has gone.
std::size_t OpenDescriptorsOf(pid_t pid);

}  // namespace vek::test
