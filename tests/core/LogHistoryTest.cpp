// The log's history at its bound, on the real server binary: in a folder the server's user may
// not write (as /var/log with only the log file given to that user) the file cannot be moved
// aside, and not a line of what it holds may go because of it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "core/DefaultConfigDocument.h"
#include "core/Logger.h"
#include "support/ServerProcess.h"
#include "support/WaitFor.h"

namespace vek::startup_test {
namespace {

const std::string kLog = "core-server.log";
// The user a dropped server runs as.
constexpr uid_t kNobody = 65534;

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

TEST(LogHistory, ALogThatCannotBeMovedAsideAtItsBoundKeepsEveryLineAndTheStartSaysWhatToDo) {
  TempFolder root;
  fs::permissions(root.path(), fs::perms(0755));
  const fs::path logs = root.path() / "logs";
  fs::create_directory(logs);
  fs::permissions(logs, fs::perms(0755));
  const fs::path log = logs / kLog;
  // A log already at its bound, its last line an earlier run's: the start's first line takes it
  // over the bound. The bytes before that line are a hole, so the test writes little.
  const std::string earlier = "[2026-12-01 10:00:00.000] [] [info] a line of an earlier run\n";
  const std::uintmax_t bound = server::LogFileLimits::kDefaultMaxBytes;
  WriteFile(log, "");
  fs::resize_file(log, bound - earlier.size());
  std::ofstream(log, std::ios::binary | std::ios::app) << earlier;
  ASSERT_EQ(fs::file_size(log), bound);

  const fs::path run = root.path() / "run";
  fs::create_directories(run / "races");
  WriteFile(run / "core-server.json", DefaultDocumentOnFreePorts().dump(4));
  Launch launch;
  launch.env["VEK_VERSIONING_URL"] = std::nullopt;
  launch.args = {"--log-path", log.string()};
  // The superuser writes every folder: the server then runs as a user of its own, whose log file
  // alone is given to it, as a service's is.
  std::optional<ReadOnlyFolder> read_only;
  if (::geteuid() == 0) {
    for (const fs::path& path : {log, run, run / "races", run / "core-server.json"}) {
      ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0) << path;
    }
    launch.user = kNobody;
  } else {
    read_only.emplace(logs);
  }

  ServerProcess server(run, launch);
  ASSERT_TRUE(server.WaitForText(server.ConsoleFile(), kStartingUpLine)) << ReadFile(server.ConsoleFile());
  const std::string warning = "[warning] The log " + log.string() +
                              " cannot be moved aside at its bound of " + "64 MiB: its folder " +
                              logs.string() +
                              " may not be written by this server's user (Permission denied). It grows past "
                              "the bound and keeps every line; give the server a folder of its own for its "
                              "log, such as /var/log/vek-server/ owned by the service's user.";
  const std::string console = ReadFile(server.ConsoleFile());
  EXPECT_EQ(Count(console, warning), 1u) << console;

  // The file takes each line just after the console does.
  const std::uintmax_t offset = bound - earlier.size();
  EXPECT_TRUE(test::WaitFor([&] { return Count(ReadFrom(log, offset), kStartingUpLine) > 0; }));
  ASSERT_GT(fs::file_size(log), bound) << "the file was cut";
  const std::string tail = ReadFrom(log, offset);
  EXPECT_EQ(tail.rfind(earlier, 0), 0u) << tail;
  EXPECT_EQ(Count(tail, warning), 1u) << tail;
  EXPECT_EQ(Count(tail, "Initializing..."), 1u) << tail;
  EXPECT_EQ(Count(tail, kStartingUpLine), 1u) << tail;
  for (const auto& entry : fs::directory_iterator(logs)) {
    EXPECT_EQ(entry.path().filename(), kLog) << "nothing else in the folder";
  }
}

}  // namespace
}  // namespace vek::startup_test
