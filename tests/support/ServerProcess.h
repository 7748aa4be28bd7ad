#pragma once
// The real server binary, started by the one program runner (support/ChildProcess) in a folder of
// its own. Test programs that use it get the binary's path from tests/CMakeLists.txt.
#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace vek::startup_test {

namespace fs = std::filesystem;

using test::TempFolder;

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const std::string& text);
// The last line of text, without its line break.
std::string LastLine(const std::string& text);
// Number of times needle occurs in text.
std::size_t Count(const std::string& text, const std::string& needle);

struct Launch {
  std::vector<std::string> args;
  // Variables set for the server (nullopt: removed); everything else is inherited, but the
  // versioning service's address (VEK_VERSIONING_URL), which is removed unless set here: the
  // update check would ask a service outside this machine.
  std::map<std::string, std::optional<std::string>> env;
  // Largest file the server may write, in bytes (a larger write kills it with SIGXFSZ).
  std::optional<rlim_t> fileSizeLimit;
  // Most file descriptors the server may hold open at once.
  std::optional<rlim_t> openFilesLimit;
  // A soft limit below that hard one, which the server may raise itself.
  std::optional<rlim_t> openFilesSoftLimit;
  // The user it runs as; the test's own when empty.
  std::optional<uid_t> user;
  // Whether the folder gets the empty race folder ("races") the server needs to start.
  bool raceFolder = true;
  // Its console is a pipe that nobody reads until ReadHeldConsole (see test::ProgramLaunch).
  bool holdConsole = false;
  // With holdConsole: the pipe is full before the server starts (see test::ProgramLaunch).
  bool fillConsole = false;
  // Standard descriptors it starts with closed (see test::ProgramLaunch).
  std::vector<int> closedDescriptors;
};

struct Outcome {
  bool exited = false;
  int exitCode = 0;  // when exited
  int signal = 0;    // when killed by a signal
  std::string console;
  // It got as far as its accept loop ("VEK Server starting up at") and was stopped there.
  bool started = false;
};

// The line the server writes as its accept loop begins.
inline const std::string kStartingUpLine = "VEK Server starting up at <any>:";
// The log the server writes in its folder, unless its configuration or --log-path names another.
inline const std::string kServerLog = "core-server.log";

// One server process whose standard input stays open until CloseInput.
class ServerProcess {
 public:
  // Starts the server with folder as its working directory; console output goes to a file
  // outside that folder.
  ServerProcess(const fs::path& folder, const Launch& launch);
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Waits until file holds text or the process has ended; true when the text is there. Gives
  // up (killing the process) after a minute, as a guard against a hang.
  bool WaitForText(const fs::path& file, const std::string& text) { return program_.WaitForText(file, text); }
  bool Running() { return program_.Running(); }
  pid_t Pid() const { return program_.Pid(); }
  const fs::path& ConsoleFile() const { return program_.OutputFile(); }
  // Kills the server and waits for it.
  Outcome Kill();
  // With holdConsole: fills the console's pipe, so that the server's next line finds it full.
  std::size_t FillHeldConsole() { return program_.FillHeldOutput(); }
  // With holdConsole: from now on the console is read into ConsoleFile.
  void ReadHeldConsole() { program_.ReadHeldOutput(); }
  void SendInput(const std::string& text) { program_.SendInput(text); }
  void CloseInput() { program_.CloseInput(); }
  // Waits for the end, first closing the input unless told not to; kills the process after a
  // minute.
  Outcome Wait(bool closeInput = true);

 private:
  test::ChildProcess program_;
};

// The one launch of a server that serves: writes document (compact, as a test that compares the
// file the server writes back expects) as the folder's configuration, starts the server there and
// waits until its accept loop begins, as its log says (the folder's core-server.log unless log
// names another). Throws, with the server's console, when it ends or hangs before.
std::unique_ptr<ServerProcess> StartServing(const fs::path& folder, const nlohmann::json& document,
                                            const Launch& launch = {}, const fs::path& log = {});

// Starts the server with its input already at its end and waits until it exits or reaches its
// accept loop; a server that reaches the loop serves for good, so it is killed there.
Outcome RunServer(const fs::path& folder, const Launch& launch = {});

}  // namespace vek::startup_test
