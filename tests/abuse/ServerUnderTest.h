#pragma once
// The real server binary, started by the one program runner (support/ServerProcess), in a
// temporary folder of its own on free loopback ports with a short packet time-out, for as long as
// the object lives.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "support/TempFolder.h"

namespace vek::startup_test {
class ServerProcess;
}  // namespace vek::startup_test

namespace vek::abuse_test {

namespace fs = std::filesystem;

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
  test::TempFolder folder_;
  fs::path config_;
  std::uint16_t game_port_ = 0;
  std::uint16_t api_port_ = 0;
  std::unique_ptr<startup_test::ServerProcess> process_;
};

}  // namespace vek::abuse_test
