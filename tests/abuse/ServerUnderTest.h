#pragma once
// The real server binary, run by the one runner (support/ServerProcess), in a temporary folder of
// its own on free loopback ports with a short packet time-out, for as long as the object lives.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vek::startup_test {
class ServerProcess;
}  // namespace vek::startup_test

namespace vek::abuse_test {

namespace fs = std::filesystem;

struct ProgramOutcome {
  bool exited = false;
  int exit_code = 0;
  std::string output;
};

// Runs a program to its end with its output captured; kills it after hang_guard.
ProgramOutcome RunProgram(const std::vector<std::string>& args, std::chrono::seconds hang_guard);

class ServerUnderTest {
 public:
  explicit ServerUnderTest(int timeout_seconds);
  // Kills the server and removes its folder.
  ~ServerUnderTest();
  ServerUnderTest(const ServerUnderTest&) = delete;
  ServerUnderTest& operator=(const ServerUnderTest&) = delete;

  // Waits until the game port takes connections; false when the server ended first or did not
  // open it within the hang guard.
  bool WaitUntilListening();
  bool Running();

  std::uint16_t GamePort() const { return game_port_; }
  pid_t Pid() const;
  const fs::path& ConfigPath() const { return config_; }
  // What the server printed and logged so far.
  std::string Output() const;

 private:
  fs::path folder_;
  fs::path config_;
  std::uint16_t game_port_ = 0;
  std::uint16_t api_port_ = 0;
  std::unique_ptr<startup_test::ServerProcess> process_;
};

}  // namespace vek::abuse_test
