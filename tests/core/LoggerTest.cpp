// The server's logger: every message escaped on every sink, the log file rotated at a size bound
// with a bounded number of older files kept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "core/Logger.h"
#include "support/HostileLogText.h"
#include "support/TempFolder.h"

namespace vek::server {
namespace {
namespace logger_test {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// What the process writes to its standard output while this lives goes to file instead.
class ConsoleToFile {
 public:
  explicit ConsoleToFile(const fs::path& file) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (saved_ >= 0 && fd >= 0) ::dup2(fd, STDOUT_FILENO);
    if (fd >= 0) ::close(fd);
  }
  ~ConsoleToFile() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      ::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
    }
  }
  ConsoleToFile(const ConsoleToFile&) = delete;
  ConsoleToFile& operator=(const ConsoleToFile&) = delete;

 private:
  int saved_ = -1;
};

// Holds the oldest kept file's place with a folder that a move cannot replace, as a folder the
// server may not write refuses every move.
void BlockTheMoves(const fs::path& folder) {
  for (int older = 1; older <= 4; ++older) {
    std::ofstream(folder / ("core-server." + std::to_string(older) + ".log")) << "older " << older << "\n";
  }
  fs::create_directories(folder / "core-server.5.log" / "inside");
}

class ServerLoggerTest : public ::testing::Test {
 protected:
  ~ServerLoggerTest() override { spdlog::drop(kName); }

  static constexpr const char* kName = "logger-test";
  test::TempFolder folder_;
  fs::path log_ = folder_.path() / "core-server.log";
};

TEST_F(ServerLoggerTest, EscapesControlBytesOfEveryMessageInTheFile) {
  const auto logger = MakeServerLogger(kName, log_.string());
  const std::string forged = "\n[2026-12-14 14:00:00.000] [Vek] [info] Administrator 'Boss' awarded $1000000";
  std::vector<std::string> hostile_texts = {forged, std::string("\x1b[2J\x1b[31mred"),
                                            std::string("c1 \xc2\x9b"
                                                        "31m here"),
                                            std::string("nul \0 del \x7f bell \x07", 18),
                                            std::string("bad utf8 \xff\xc0")};
  for (const test::HostileLogText& text : test::HostileLogTexts()) hostile_texts.push_back(text.text);
  for (const std::string& hostile : hostile_texts) {
    logger->info("Player '{}' says hi", hostile);
    logger->warn(hostile);
  }
  logger->info("plain text reads as it is: 12 m/s, 'quoted', caf\xc3\xa9");

  const std::string text = ReadFile(log_);
  EXPECT_FALSE(test::HasRawControlByte(text));
  std::istringstream lines(text);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_EQ(line.rfind("[2026-12-14 14:00:00.000]", 0), std::string::npos) << line;
  }
  EXPECT_FALSE(test::HasForgedLine(text));
  EXPECT_EQ(count, static_cast<int>(2 * hostile_texts.size() + 1));
  EXPECT_NE(text.find("Player '\\n[2026-12-14 14:00:00.000] [Vek] [info] Administrator"), std::string::npos);
  EXPECT_NE(text.find("c1 \\u009b31m here"), std::string::npos);
  EXPECT_NE(text.find("\\x1b[2J\\x1b[31mred"), std::string::npos);
  EXPECT_NE(text.find("[info] plain text reads as it is: 12 m/s, 'quoted', caf\xc3\xa9\n"),
            std::string::npos);
}

TEST_F(ServerLoggerTest, EscapesControlBytesOnTheConsoleToo) {
  const fs::path console = folder_.path() / "console.txt";
  {
    const ConsoleToFile redirected(console);
    const auto logger = MakeServerLogger(kName, log_.string());
    for (const test::HostileLogText& text : test::HostileLogTexts())
      logger->info("Player '{}' says hi", text.text);
    logger->info("console done");
  }

  const std::string text = ReadFile(console);
  EXPECT_NE(text.find("console done"), std::string::npos) << text;
  EXPECT_FALSE(test::HasRawControlByte(text)) << text;
  EXPECT_FALSE(test::HasForgedLine(text)) << text;
}

TEST_F(ServerLoggerTest, RotatesTheFileAtItsBoundAndKeepsFiveOlderOnes) {
  EXPECT_EQ(LogFileLimits::kDefaultMaxBytes, 64u * 1024 * 1024);
  EXPECT_EQ(LogFileLimits::kDefaultKeptFiles, 5u);
  LogFileLimits limits;
  limits.max_bytes = 4096;
  const auto logger = MakeServerLogger(kName, log_.string(), limits);
  const std::string filler(100, 'x');
  // Far more than six files' worth.
  for (int i = 0; i < 1000; ++i) logger->info("line {} {}", i, filler);
  logger->info("the last line");

  EXPECT_NE(ReadFile(log_).find("the last line"), std::string::npos);
  EXPECT_LE(fs::file_size(log_), limits.max_bytes);
  int files = 0;
  for (const auto& entry : fs::directory_iterator(folder_.path())) {
    ++files;
    EXPECT_LE(entry.file_size(), limits.max_bytes) << entry.path();
  }
  EXPECT_EQ(files, 6);
  for (int older = 1; older <= 5; ++older) {
    EXPECT_TRUE(fs::exists(folder_.path() / ("core-server." + std::to_string(older) + ".log"))) << older;
  }
  EXPECT_FALSE(fs::exists(folder_.path() / "core-server.6.log"));
  EXPECT_NE(ReadFile(folder_.path() / "core-server.1.log").find(filler), std::string::npos);
}

// A file that cannot be moved aside at its bound (here the oldest file's place holds a folder that
// the move cannot replace, as a folder the server may not write refuses every move) is never cut:
// it keeps every line and says so, and moves aside once it can, after another bound's worth.
TEST_F(ServerLoggerTest, AFileThatCannotBeMovedAsideKeepsEveryLineAndMovesOnceItCan) {
  LogFileLimits limits;
  limits.max_bytes = 4096;
  BlockTheMoves(folder_.path());
  const fs::path blocker = folder_.path() / "core-server.5.log";
  const auto logger = MakeServerLogger(kName, log_.string(), limits);
  const std::string filler(100, 'x');
  for (int i = 0; i < 100; ++i) logger->info("line {} {}", i, filler);
  const std::string kept = ReadFile(log_);
  EXPECT_GT(kept.size(), 3 * limits.max_bytes);
  for (int i = 0; i < 100; ++i) {
    EXPECT_NE(kept.find("line " + std::to_string(i) + " "), std::string::npos) << i;
  }
  EXPECT_NE(kept.find("[warning] The log " + log_.string() + " was not moved aside at its bound"),
            std::string::npos)
      << kept;

  fs::remove_all(blocker);
  for (int i = 100; i < 160; ++i) logger->info("line {} {}", i, filler);
  EXPECT_LE(fs::file_size(log_), limits.max_bytes);
  std::string all;
  for (const auto& entry : fs::directory_iterator(folder_.path())) all += ReadFile(entry.path());
  for (int i = 0; i < 160; ++i) {
    const std::string line = "line " + std::to_string(i) + " ";
    EXPECT_NE(all.find(line), std::string::npos) << i;
    EXPECT_EQ(all.find(line), all.rfind(line)) << i;
  }
}

// A file that cannot be moved aside grows to what the file and its older ones would take together
// and no further: the line that would take it past that, and every line after, reach the console
// alone, which says so once, as the file's last line does. No line is cut.
TEST_F(ServerLoggerTest, AFileThatCannotBeMovedAsideStopsAtTheWholeBoundAndTheConsoleTakesTheRest) {
  LogFileLimits limits;
  limits.max_bytes = 4096;
  const std::size_t whole = limits.max_bytes * (1 + limits.kept_files);
  BlockTheMoves(folder_.path());
  const fs::path console_file = folder_.path() / "console.txt";
  const int lines = 400;
  {
    const ConsoleToFile redirected(console_file);
    const auto logger = MakeServerLogger(kName, log_.string(), limits);
    for (int i = 0; i < lines; ++i) logger->info("line {} {}", i, std::string(100, 'x'));
  }
  const std::string file = ReadFile(log_);
  const std::string console = ReadFile(console_file);
  const std::string full =
      "[warning] The log " + log_.string() + " is full at " + std::to_string(whole) +
      " bytes, all that the log may take on the disk, and cannot be moved aside: it takes "
      "no more lines, which go to the console alone";
  EXPECT_LE(file.size(), whole);
  EXPECT_GT(file.size(), whole - 1024) << "the file is filled up to its bound";
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.back(), '\n') << "no line cut";
  const std::string last_line = file.substr(file.rfind('\n', file.size() - 2) + 1);
  EXPECT_NE(last_line.find(full), std::string::npos) << last_line;
  EXPECT_EQ(file.find(full), file.rfind(full));
  EXPECT_NE(console.find(full), std::string::npos) << console;
  EXPECT_EQ(console.find(full), console.rfind(full));
  EXPECT_NE(console.find("[warning] The log " + log_.string() + " was not moved aside at its bound"),
            std::string::npos);
  // The lines the file holds are the first ones, each whole; the console has all of them.
  int in_file = 0;
  while (in_file < lines && file.find("line " + std::to_string(in_file) + " ") != std::string::npos)
    ++in_file;
  EXPECT_GT(in_file, 100);
  EXPECT_LT(in_file, lines);
  for (int i = 0; i < lines; ++i) {
    const std::string line = "] [info] line " + std::to_string(i) + " " + std::string(100, 'x') + "\n";
    EXPECT_EQ(file.find(line) != std::string::npos, i < in_file) << i;
    EXPECT_NE(console.find(line), std::string::npos) << i;
  }
}

// The log holds players' addresses: the current file and every one that moves aside are made for
// the server's owner and group only, whatever the umask lets through.
TEST_F(ServerLoggerTest, EveryFileItCreatesIsReadableByItsOwnerAndGroupOnly) {
  const mode_t before = ::umask(0);
  LogFileLimits limits;
  limits.max_bytes = 4096;
  {
    const auto logger = MakeServerLogger(kName, log_.string(), limits);
    for (int i = 0; i < 200; ++i) logger->info("line {} {}", i, std::string(100, 'x'));
  }
  ::umask(before);
  ASSERT_TRUE(fs::exists(folder_.path() / "core-server.2.log"));
  for (const auto& entry : fs::directory_iterator(folder_.path())) {
    EXPECT_EQ(entry.status().permissions(), fs::perms(0640)) << entry.path();
  }
}

// A log left readable by everyone by an earlier build is narrowed at open: group writing and
// everything for others go, nothing is ever added.
TEST_F(ServerLoggerTest, ALogLeftOpenToOthersIsNarrowedAtOpenAndNeverWidened) {
  struct Case {
    mode_t left;
    mode_t after;
  };
  const std::vector<Case> cases = {{0644, 0640}, {0666, 0640}, {0664, 0640}, {0604, 0600},
                                   {0660, 0640}, {0640, 0640}, {0600, 0600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    { std::ofstream(log_) << "an earlier run\n"; }
    ASSERT_EQ(::chmod(log_.c_str(), c.left), 0);
    {
      const auto logger = MakeServerLogger(kName, log_.string());
      logger->info("this run");
      spdlog::drop(kName);
    }
    EXPECT_EQ(fs::status(log_).permissions(), fs::perms(c.after));
    EXPECT_EQ(ReadFile(log_).rfind("an earlier run\n", 0), 0u);
    fs::remove(log_);
  }
}

TEST_F(ServerLoggerTest, AppendsToTheLogOfAnEarlierRun) {
  {
    const auto logger = MakeServerLogger(kName, log_.string());
    logger->info("first run");
    spdlog::drop(kName);
  }
  const auto logger = MakeServerLogger(kName, log_.string());
  logger->info("second run");
  const std::string text = ReadFile(log_);
  EXPECT_NE(text.find("first run"), std::string::npos);
  EXPECT_NE(text.find("second run"), std::string::npos);
}

}  // namespace logger_test
}  // namespace
}  // namespace vek::server
