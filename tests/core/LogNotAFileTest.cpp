// A --log-path that names no file, on the real server binary: a pipe or a socket is refused at
// once, as the configuration is, and a device (/dev/null) is written to as it is, with no lock
// file beside it, by as many servers as name it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "core/DefaultConfigDocument.h"
#include "support/ServerProcess.h"
#include "support/UnixSocketFile.h"

namespace vek::startup_test {
namespace {
namespace log_not_a_file_test {

const std::string kConfig = "core-server.json";

Launch LoggingTo(const std::string& log) {
  Launch launch;
  launch.args = {"--log-path", log};
  return launch;
}

// Opening a pipe nobody reads waits for a reader: the start must not wait with it, deaf to the
// stop, before it has written a line.
TEST(LogNotAFile, APipeOrASocketAsTheLogIsRefusedAtOnceNamingIt) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> lay;
    std::string kind;
  };
  const std::vector<Case> cases = {
      {"a named pipe", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "named pipe"},
      {"a socket", [](const fs::path& path) { test::BindUnixSocket(path); }, "socket"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder root;
    const fs::path run = root.path() / "run";
    fs::create_directory(run);
    WriteFile(run / kConfig, DefaultDocumentOnFreePorts().dump(4));
    c.lay(run / "server.log");
    const Outcome outcome = RunServer(run, LoggingTo("./server.log"));
    ASSERT_TRUE(outcome.exited) << outcome.console;
    EXPECT_EQ(outcome.exitCode, 255);
    EXPECT_NE(outcome.console.find(
                  "[error] VEK Server caught excepton: 'Can't open log file ./server.log: 'it is a " +
                  c.kind + ", not a regular file''"),
              std::string::npos)
        << outcome.console;
    EXPECT_EQ(Count(outcome.console, "Initializing..."), 0u) << outcome.console;
    const fs::file_status left = fs::symlink_status(run / "server.log");
    EXPECT_TRUE(fs::is_fifo(left) || fs::is_socket(left)) << "left as it was";
    for (const auto& entry : fs::directory_iterator(run)) {
      EXPECT_NE(entry.path().extension(), ".lock") << entry.path();
    }
  }
}

// Two servers, each in a folder of its own, both logging to /dev/null: a device is nobody's to
// lock, so neither refuses the other, and nothing is made beside it.
TEST(LogNotAFile, TwoServersWithOneDeviceAsTheirLogBothStartAndLeaveNoLockBesideIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser could make a file beside /dev/null";
  const fs::path beside = "/dev/null.lock";
  const bool there_before = fs::exists(fs::symlink_status(beside));
  TempFolder root;
  const auto server_folder = [&](const std::string& name) {
    const fs::path folder = root.path() / name;
    fs::create_directories(folder);
    WriteFile(folder / kConfig, DefaultDocumentOnFreePorts().dump(4));
    return folder;
  };
  const Launch launch = LoggingTo("/dev/null");
  {
    ServerProcess first(server_folder("first"), launch);
    ASSERT_TRUE(first.WaitForText(first.ConsoleFile(), kStartingUpLine)) << ReadFile(first.ConsoleFile());
    ServerProcess second(server_folder("second"), launch);
    EXPECT_TRUE(second.WaitForText(second.ConsoleFile(), kStartingUpLine)) << ReadFile(second.ConsoleFile());
    EXPECT_TRUE(first.Running());
    EXPECT_TRUE(second.Running());
    EXPECT_EQ(fs::exists(fs::symlink_status(beside)), there_before);
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // A lock file an older build left there would hold every later server logging to /dev/null.
  if (!there_before) fs::remove(beside);
}

}  // namespace log_not_a_file_test
}  // namespace
}  // namespace vek::startup_test
