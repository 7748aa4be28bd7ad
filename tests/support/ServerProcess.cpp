/*
 * Starts the server binary as a child process in a test folder, maps launch options onto the
 * generic program launch and its outcome back into the startup tests' Outcome, and adds small file
 * and text helpers. StartServing writes the config file first and waits for the starting line in
 * the log; RunServer waits for it on the console, then kills the process.
 */
#include "support/ServerProcess.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/BackendAddresses.h"

// Given by tests/CMakeLists.txt; only the test programs that depend on the binary have it built.
#ifndef VEK_SERVER_BINARY
#define VEK_SERVER_BINARY ""
#endif

namespace vek::startup_test {

namespace {

test::ProgramLaunch ServerLaunch(const fs::path& folder, const Launch& launch) {
  // An empty path means this test program was built without the binary.
  if (std::string_view(VEK_SERVER_BINARY).empty()) {
    throw std::logic_error("this test program was not built with the server binary's path");
  }
  if (launch.raceFolder) fs::create_directories(folder / "races");
  test::ProgramLaunch program;
  program.program = VEK_SERVER_BINARY;
  program.args = launch.args;
  program.env = launch.env;
  // Adds the versioning URL variable with no value; try_emplace keeps a value the test already
  // gave.
  program.env.try_emplace(server::kVersioningUrlVariable, std::nullopt);
  program.folder = folder;
  program.file_size_limit = launch.fileSizeLimit;
  program.open_files_limit = launch.openFilesLimit;
  program.open_files_soft_limit = launch.openFilesSoftLimit;
  program.user = launch.user;
  program.hold_output = launch.holdConsole;
  program.fill_held_output = launch.fillConsole;
  program.closed_descriptors = launch.closedDescriptors;
  return program;
}

Outcome ServerOutcome(const test::ProgramOutcome& program) {
  Outcome outcome;
  outcome.exited = program.exited;
  // The exit code counts only for an exit; after a signal it reads 0.
  outcome.exitCode = program.exited ? program.exit_code : 0;
  outcome.signal = program.signal;
  outcome.console = program.output;
  return outcome;
}

}  // namespace

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file reads as an empty string.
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
  // Resumes after each match, so matches don't overlap: "aaaa" holds "aa" twice.
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

ServerProcess::ServerProcess(const fs::path& folder, const Launch& launch)
    : program_(ServerLaunch(folder, launch)) {}

Outcome ServerProcess::Wait(bool closeInput) {
  return ServerOutcome(program_.Wait(closeInput));
}

Outcome ServerProcess::Kill() {
  return ServerOutcome(program_.Kill());
}

std::unique_ptr<ServerProcess> StartServing(const fs::path& folder, const nlohmann::json& document,
                                            const Launch& launch, const fs::path& log) {
  WriteFile(folder / "core-server.json", document.dump());
  auto process = std::make_unique<ServerProcess>(folder, launch);
  // The log defaults to kServerLog in the folder; the error carries the console's text.
  if (!process->WaitForText(log.empty() ? folder / kServerLog : log, kStartingUpLine)) {
    throw std::runtime_error("the server did not start: " + ReadFile(process->ConsoleFile()));
  }
  return process;
}

Outcome RunServer(const fs::path& folder, const Launch& launch) {
  ServerProcess process(folder, launch);
  process.CloseInput();
  // Without the starting line, the outcome is the process's own end from Wait.
  if (!process.WaitForText(process.ConsoleFile(), kStartingUpLine)) return process.Wait();
  // A started server is killed once the line shows.
  Outcome outcome = process.Kill();
  outcome.started = true;
  return outcome;
}

}  // namespace vek::startup_test
