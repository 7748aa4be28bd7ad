// The log's history at its bound, on the real server binary: in a folder the server's user may
// not write (as /var/log with only the log file given to that user) the file cannot be moved
// aside, and not a line of what it holds may go because of it; it grows to all that the log may
// take on the disk and no further, the console alone taking the lines past that.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "core/CoreLimits.h"
#include "core/DefaultConfigDocument.h"
#include "core/Logger.h"
#include "support/ServerProcess.h"
#include "support/WaitFor.h"

namespace vek::startup_test {
namespace {
namespace log_history_test {

const std::string kLog = "core-server.log";
// The user a dropped server runs as.
constexpr uid_t kNobody = 65534;
const std::string kEarlier = "[2026-12-01 10:00:00.000] [] [info] a line of an earlier run\n";

// What path holds from offset on: the bytes of a bound-sized log that are not its filler.
std::string ReadFrom(const fs::path& path, std::uintmax_t offset) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder the test's own user may write again once the test is done, so that it can be removed.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(fs::path folder) : folder_(std::move(folder)) {
    fs::permissions(folder_, fs::perms(0555));
  }
  ~ReadOnlyFolder() { fs::permissions(folder_, fs::perms(0755)); }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

 private:
  fs::path folder_;
};

// A log already size bytes long, its last line an earlier run's, in a folder the server's user may
// not write. The bytes before that line are a hole, so the test writes little. The superuser
// writes every folder: the server then runs as a user of its own, whose log file alone is given to
// it, as a service's is.
class LogHistory : public ::testing::Test {
 protected:
  Launch LayOut(std::uintmax_t size) {
    offset_ = size - kEarlier.size();
    fs::permissions(root_.path(), fs::perms(0755));
    fs::create_directory(logs_);
    fs::permissions(logs_, fs::perms(0755));
    WriteFile(log_, "");
    fs::resize_file(log_, offset_);
    std::ofstream(log_, std::ios::binary | std::ios::app) << kEarlier;
    EXPECT_EQ(fs::file_size(log_), size);

    fs::create_directories(run_ / "races");
    WriteFile(run_ / "core-server.json", DefaultDocumentOnFreePorts().dump(4));
    Launch launch;
    launch.args = {"--log-path", log_.string()};
    if (::geteuid() == 0) {
      for (const fs::path& path : {log_, run_, run_ / "races", run_ / "core-server.json"}) {
        EXPECT_EQ(::chown(path.c_str(), kNobody, kNobody), 0) << path;
      }
      launch.user = kNobody;
    } else {
      read_only_.emplace(logs_);
    }
    return launch;
  }

  // What the log holds from the earlier run's line on.
  std::string Tail() const { return ReadFrom(log_, offset_); }

  TempFolder root_;
  const fs::path logs_ = root_.path() / "logs";
  const fs::path log_ = logs_ / kLog;
  const fs::path run_ = root_.path() / "run";
  std::uintmax_t offset_ = 0;
  std::optional<ReadOnlyFolder> read_only_;
};

TEST_F(LogHistory, ALogThatCannotBeMovedAsideAtItsBoundKeepsEveryLineAndTheStartSaysWhatToDo) {
  // A log already at its bound: the start's first line takes it over the bound.
  const std::uintmax_t bound = server::LogFileLimits::kDefaultMaxBytes;
  ServerProcess server(run_, LayOut(bound));
  ASSERT_TRUE(server.WaitForText(server.ConsoleFile(), kStartingUpLine)) << ReadFile(server.ConsoleFile());
  const std::string warning =
      "[warning] The log " + log_.string() + " cannot be moved aside at its bound of 64 MiB: its folder " +
      logs_.string() +
      " may not be written by this server's user (Permission denied). It grows on up to 384 MiB, all that the log "
      "may take on the disk, and then takes no more lines, which go to the console alone; give the server a "
      "folder of its own for its log, such as /var/log/vek-server/ owned by the service's user.";
  const std::string console = ReadFile(server.ConsoleFile());
  EXPECT_EQ(Count(console, warning), 1u) << console;

  // The file takes each line just after the console does.
  EXPECT_TRUE(test::WaitFor([&] { return Count(Tail(), kStartingUpLine) > 0; }));
  ASSERT_GT(fs::file_size(log_), bound) << "the file was cut";
  const std::string tail = Tail();
  EXPECT_EQ(tail.rfind(kEarlier, 0), 0u) << tail;
  EXPECT_EQ(Count(tail, warning), 1u) << tail;
  EXPECT_EQ(Count(tail, "Initializing..."), 1u) << tail;
  EXPECT_EQ(Count(tail, kStartingUpLine), 1u) << tail;
  for (const auto& entry : fs::directory_iterator(logs_)) {
    EXPECT_EQ(entry.path().filename(), kLog) << "nothing else in the folder";
  }
}

// Before, a file and its older ones took at most 64 MiB x 6 of the disk; a file that cannot move
// aside takes no more than that either. Here it has room for a line or two of the start: the rest
// of the start, the serving and the stop reach the console alone, which says so once, as the file
// does in its last line; every line the file holds is whole and on the console too.
TEST_F(LogHistory, ALogThatCannotBeMovedAsideStopsAtAllTheLogMayTakeAndTheConsoleTakesTheRest) {
  const std::uintmax_t whole = server::kLogFileMaxBytes * (1 + server::kLogKeptFiles);
  ASSERT_EQ(whole, std::uintmax_t{384} * 1024 * 1024);
  ServerProcess server(run_, LayOut(whole - 1500));
  ASSERT_TRUE(server.WaitForText(server.ConsoleFile(), kStartingUpLine)) << ReadFile(server.ConsoleFile());
  const std::string full =
      "[warning] The log " + log_.string() +
      " is full at 384 MiB, all that the log may take on the disk, and cannot be moved aside: it takes no more "
      "lines, which go to the console alone (the service manager's journal keeps them). Give the server a "
      "folder of its own for its log, such as /var/log/vek-server/ owned by the service's user, and restart "
      "it.";
  EXPECT_TRUE(test::WaitFor([&] { return Count(Tail(), full) > 0; })) << Tail();
  ASSERT_EQ(::kill(server.Pid(), SIGTERM), 0);
  const Outcome outcome = server.Wait(false);
  ASSERT_TRUE(outcome.exited) << outcome.console;
  const std::string console = outcome.console;
  const std::string stopped = "VEK Server stopped with exit code 0";
  EXPECT_EQ(Count(console, stopped), 1u) << console;

  EXPECT_LE(fs::file_size(log_), whole);
  const std::string tail = Tail();
  EXPECT_EQ(tail.rfind(kEarlier, 0), 0u) << tail;
  EXPECT_EQ(Count(tail, full), 1u) << tail;
  EXPECT_EQ(Count(console, full), 1u) << console;
  EXPECT_NE(LastLine(tail).find(full), std::string::npos) << "the file's last line";
  EXPECT_EQ(Count(tail, kStartingUpLine), 0u) << tail;
  EXPECT_EQ(Count(tail, stopped), 0u) << tail;
  ASSERT_FALSE(tail.empty());
  EXPECT_EQ(tail.back(), '\n') << "no line cut";
  std::istringstream lines(tail.substr(kEarlier.size()));
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(console.find(line + "\n"), std::string::npos) << line;
  }
}

}  // namespace log_history_test
}  // namespace
}  // namespace vek::startup_test
