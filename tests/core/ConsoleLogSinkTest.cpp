// The log's console: a console that takes nothing (a pipe nobody reads, a socket, a terminal that
// is not read) never holds up a thread that logs; what it could not take is counted and said once
// it takes lines again, what it held is written whole before that, and its stop ends in time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "core/ConsoleLogSink.h"
#include "support/WaitFor.h"

namespace vek::server {
namespace {
namespace console_log_sink_test {

using test::WaitFor;

// Every line is the message alone, so that the test knows each line's size.
constexpr const char* kBarePattern = "%v";
constexpr std::size_t kLineSize = 100;

std::string LineText(std::size_t n) {
  std::string text = fmt::format("line {} ", n);
  text.resize(kLineSize - 1, 'x');
  return text;
}

// A console and its far end, which the test reads from, or not.
struct Console {
  int near = -1;
  int far = -1;
  ~Console() {
    if (near >= 0) ::close(near);
    if (far >= 0) ::close(far);
  }
};

void MakePipe(Console& console) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  console.far = fds[0];
  console.near = fds[1];
}

void MakeSocket(Console& console) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  console.near = fds[0];
  console.far = fds[1];
}

void MakeTerminal(Console& console) {
  console.far = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(console.far, 0);
  ASSERT_EQ(::grantpt(console.far), 0);
  ASSERT_EQ(::unlockpt(console.far), 0);
  const char* name = ::ptsname(console.far);
  ASSERT_NE(name, nullptr);
  console.near = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(console.near, 0);
}

// Reads what the far end has until it holds text; what it read.
std::string ReadUntil(int far, const std::string& text) {
  std::string read;
  WaitFor([&] {
    pollfd ready{far, POLLIN, 0};
    while (::poll(&ready, 1, 10) == 1 && (ready.revents & POLLIN) != 0) {
      char buffer[65536];
      const ssize_t got = ::read(far, buffer, sizeof buffer);
      if (got <= 0) break;
      read.append(buffer, static_cast<std::size_t>(got));
    }
    return read.find(text) != std::string::npos;
  });
  return read;
}

// Runs work on a thread of its own; true when it ends in time, as a thread that never waits on
// the console does.
bool EndsWithoutWaiting(const std::function<void()>& work) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread worker([work, done] {
    work();
    *done = true;
  });
  const bool ended = WaitFor([&] { return done->load(); }, std::chrono::seconds(60));
  // A worker stuck on the console would hold the test forever at a join.
  if (ended) {
    worker.join();
  } else {
    worker.detach();
  }
  return ended;
}

std::shared_ptr<spdlog::logger> LoggerOn(std::shared_ptr<ConsoleLogSink> sink) {
  auto logger = std::make_shared<spdlog::logger>("console-test", std::move(sink));
  logger->set_pattern(kBarePattern);
  logger->flush_on(spdlog::level::trace);
  return logger;
}

struct ConsoleCase {
  const char* name;
  void (*make)(Console&);
};

void PrintTo(const ConsoleCase& console, std::ostream* os) {
  *os << console.name;
}

class ConsoleNobodyTakes : public ::testing::TestWithParam<ConsoleCase> {};

TEST_P(ConsoleNobodyTakes, LoggingGoesOnAndTheConsoleSaysWhatItLeftOutOnceRead) {
  Console console;
  ASSERT_NO_FATAL_FAILURE(GetParam().make(console));
  auto sink = std::make_shared<ConsoleLogSink>(console.near);
  const auto logger = LoggerOn(sink);
  // Far more than the console and the queue hold together.
  constexpr std::size_t kLines = 40'000;
  ASSERT_TRUE(EndsWithoutWaiting([&] {
    for (std::size_t n = 0; n < kLines; ++n) logger->info(LineText(n));
  }));

  const std::string read = ReadUntil(console.far, "left them out");
  ASSERT_NE(read.find("left them out"), std::string::npos) << read.substr(0, 2048);
  EXPECT_NE(read.find(LineText(0)), std::string::npos);
  const std::string start = "The console could not take ";
  const std::size_t dropped = std::stoul(read.substr(read.find(start) + start.size()));
  EXPECT_GT(dropped, 0u);
  EXPECT_LT(dropped, kLines);
  // Taking lines again, it writes the next one.
  logger->info("after the note");
  EXPECT_NE(ReadUntil(console.far, "after the note").find("after the note"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Consoles, ConsoleNobodyTakes,
                         ::testing::Values(ConsoleCase{"Pipe", MakePipe}, ConsoleCase{"Socket", MakeSocket},
                                           ConsoleCase{"Terminal", MakeTerminal}),
                         [](const auto& info) { return std::string(info.param.name); });

// Fills the pipe until it takes nothing more, as a reader that stopped leaves it.
void FillPipe(int near) {
  const int flags = ::fcntl(near, F_GETFL);
  ASSERT_EQ(::fcntl(near, F_SETFL, flags | O_NONBLOCK), 0);
  const std::string filler(4096, '.');
  for (std::size_t chunk : {filler.size(), std::size_t{1}}) {
    while (::write(near, filler.data(), chunk) > 0) {
    }
  }
  ASSERT_EQ(::fcntl(near, F_SETFL, flags), 0);
}

TEST(ConsoleLogSink, HoldsUpToItsBoundWholeAndCountsEveryLinePastIt) {
  Console console;
  ASSERT_NO_FATAL_FAILURE(MakePipe(console));
  ASSERT_NO_FATAL_FAILURE(FillPipe(console.near));
  constexpr std::size_t kHeld = 10;
  constexpr std::size_t kLogged = 25;
  auto sink = std::make_shared<ConsoleLogSink>(console.near, kHeld * kLineSize);
  const auto logger = LoggerOn(sink);
  ASSERT_TRUE(EndsWithoutWaiting([&] {
    for (std::size_t n = 0; n < kLogged; ++n) logger->info(LineText(n));
  }));

  const std::string note = ConsoleLogSink::DroppedNote(kLogged - kHeld);
  std::string read = ReadUntil(console.far, note);
  read.erase(0, read.find_first_not_of('.'));
  std::string expected;
  for (std::size_t n = 0; n < kHeld; ++n) expected += LineText(n) + "\n";
  expected += note + "\n";
  EXPECT_EQ(read, expected);
  EXPECT_EQ(
      note,
      "The console could not take 15 log lines at once and left them out; the log file keeps every line "
      "while it has room.");
  EXPECT_EQ(ConsoleLogSink::DroppedNote(1),
            "The console could not take 1 log line at once and left it out; the log file keeps every line "
            "while it has room.");
}

TEST(ConsoleLogSink, TheStopEndsWithinItsGraceWhenTheConsoleNeverTakesALine) {
  Console console;
  ASSERT_NO_FATAL_FAILURE(MakePipe(console));
  ASSERT_NO_FATAL_FAILURE(FillPipe(console.near));
  auto sink =
      std::make_shared<ConsoleLogSink>(console.near, kConsoleQueuedBytesMax, std::chrono::milliseconds(100));
  auto logger = LoggerOn(sink);
  sink.reset();
  logger->info(LineText(0));
  EXPECT_TRUE(EndsWithoutWaiting([&] { logger.reset(); }));
}

std::size_t ThreadsOfThisProcess() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                std::filesystem::directory_iterator()));
}

// A console read as fast as it is written (a pipe to `cat`, the journal's socket) empties the
// queue after nearly every line: one writer serves them all, sleeping in between, and the stop
// ends it; a line after the stop still reaches a console that takes it at once.
TEST(ConsoleLogSink, OneWriterForTheSinksLifeWhichEndsAtTheStop) {
  // A sanitizer's runtime starts a thread of its own with the program's first one.
  std::thread([] {}).join();
  const std::size_t before = ThreadsOfThisProcess();
  Console console;
  ASSERT_NO_FATAL_FAILURE(MakePipe(console));
  auto sink = std::make_shared<ConsoleLogSink>(console.near);
  const auto logger = LoggerOn(sink);
  constexpr std::size_t kLines = 50;
  for (std::size_t n = 0; n < kLines; ++n) {
    logger->info(LineText(n));
    ASSERT_NE(ReadUntil(console.far, LineText(n)).find(LineText(n)), std::string::npos) << n;
  }
  EXPECT_EQ(sink->WritersStarted(), 1u);
  EXPECT_EQ(ThreadsOfThisProcess(), before + 1);

  sink->Stop();
  EXPECT_TRUE(WaitFor([&] { return ThreadsOfThisProcess() == before; }));
  logger->info("after the stop");
  EXPECT_NE(ReadUntil(console.far, "after the stop").find("after the stop"), std::string::npos);
  EXPECT_EQ(sink->WritersStarted(), 1u);
  EXPECT_EQ(ThreadsOfThisProcess(), before);
}

TEST(ConsoleLogSink, AConsoleWhoseReaderIsGoneOrThatIsClosedTakesNothingAndEndsNothing) {
  const auto log_lines = [](int fd) {
    const auto logger = LoggerOn(std::make_shared<ConsoleLogSink>(fd));
    return EndsWithoutWaiting([&] {
      for (std::size_t n = 0; n < 100; ++n) logger->info(LineText(n));
    });
  };
  Console gone;
  ASSERT_NO_FATAL_FAILURE(MakePipe(gone));
  ::close(gone.far);
  gone.far = -1;
  EXPECT_TRUE(log_lines(gone.near));
  const int closed = ::dup(STDIN_FILENO);
  ASSERT_GE(closed, 0);
  ::close(closed);
  EXPECT_TRUE(log_lines(closed));
}

}  // namespace console_log_sink_test
}  // namespace
}  // namespace vek::server
