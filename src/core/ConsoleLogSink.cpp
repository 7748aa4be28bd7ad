#include "core/ConsoleLogSink.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <spdlog/common.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/details/os.h>
#include <spdlog/pattern_formatter.h>

namespace vek::server {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often a writer that waits for the console looks whether the stop has come.
constexpr std::chrono::milliseconds kStopLookInterval{100};

// The library's colour console's colours, by level.
constexpr std::array<std::string_view, spdlog::level::n_levels> kLevelColours = {
    "\033[37m",         // trace: white
    "\033[36m",         // debug: cyan
    "\033[32m",         // info: green
    "\033[33m\033[1m",  // warn: bold yellow
    "\033[31m\033[1m",  // error: bold red
    "\033[1m\033[41m",  // critical: bold on red
    "\033[m",           // off
};
constexpr std::string_view kColourReset = "\033[m";

// How the console's descriptor is written without waiting on its reader.
enum class Way {
  // A regular file takes every line at once: no queue, no thread.
  File,
  // A socket (the service manager's journal) is sent to without waiting, call by call.
  Socket,
  // A pipe, a terminal or another device, through a file description of the sink's own that
  // never waits.
  OwnDescription,
  // A pipe or a device that could not be opened again: written no more at a time than it takes
  // whole once it says it has room.
  RoomFirst,
  // Closed: nothing is written.
  None,
};

}  // namespace

struct ConsoleLogSink::Shared {
  struct Line {
    // Lines left off the console just before this one.
    std::size_t dropped_before = 0;
    std::string logger_name;
    std::string text;
  };

  std::size_t max_queued_bytes = 0;
  std::chrono::milliseconds stop_grace{};
  int fd = -1;
  Way way = Way::None;
  bool colours = false;

  // Set once the console is gone for good: nothing more is queued.
  std::atomic<bool> gone{false};

  // Guards everything below, and the sink's writer_.
  std::mutex mutex;
  std::unique_ptr<spdlog::formatter> formatter = std::make_unique<spdlog::pattern_formatter>();
  // The front line stays here, counted, until it is written whole.
  std::deque<Line> queue;
  std::size_t queued_bytes = 0;
  // Lines left off the console since the last one queued.
  std::size_t dropped = 0;
  // Names the line saying what was dropped when no line follows the drops.
  std::string last_logger_name;
  bool stopping = false;
  SteadyClock::time_point stop_by{};
  // Whether a writer thread runs: one runs only while lines wait, so a quiet server, and a
  // stopped one, holds no thread for its console.
  bool running = false;

  ~Shared() {
    if (fd >= 0) ::close(fd);
  }

  // Caller holds mutex.
  std::string Format(const spdlog::details::log_msg& msg) const {
    msg.color_range_start = 0;
    msg.color_range_end = 0;
    spdlog::memory_buf_t formatted;
    formatter->format(msg, formatted);
    const std::string_view text(formatted.data(), formatted.size());
    const auto level = static_cast<std::size_t>(msg.level);
    if (!colours || msg.color_range_end <= msg.color_range_start || level >= kLevelColours.size()) {
      return std::string(text);
    }
    std::string coloured;
    coloured.reserve(text.size() + 16);
    coloured.append(text.substr(0, msg.color_range_start));
    coloured.append(kLevelColours[level]);
    coloured.append(text.substr(msg.color_range_start, msg.color_range_end - msg.color_range_start));
    coloured.append(kColourReset);
    coloured.append(text.substr(msg.color_range_end));
    return coloured;
  }

  // Caller holds mutex.
  std::string Note(std::size_t count, const std::string& logger_name) const {
    const std::string text = DroppedNote(count);
    const spdlog::details::log_msg note(logger_name, spdlog::level::warn, text);
    return Format(note);
  }

  // Past the stop's grace the console is given up on.
  bool GivenUp() {
    const std::lock_guard lock(mutex);
    return stopping && SteadyClock::now() >= stop_by;
  }

  // Waits until the descriptor has room, the stop's grace has passed, or the look interval.
  void AwaitRoom() const {
    pollfd room{fd, POLLOUT, 0};
    (void)::poll(&room, 1, static_cast<int>(kStopLookInterval.count()));
  }

  // One write that does not wait; what was written, or -1 with errno.
  ssize_t WriteSome(const char* data, std::size_t size) const {
    switch (way) {
      case Way::Socket:
        return ::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
      case Way::RoomFirst: {
        pollfd room{fd, POLLOUT, 0};
        if (::poll(&room, 1, 0) != 1 || (room.revents & POLLOUT) == 0) {
          errno = (room.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ? EPIPE : EAGAIN;
          return -1;
        }
        return ::write(fd, data, std::min<std::size_t>(size, PIPE_BUF));
      }
      case Way::None:
        errno = EBADF;
        return -1;
      case Way::File:
      case Way::OwnDescription:
        break;
    }
    return ::write(fd, data, size);
  }

  // A regular file takes every line at once: written by the thread that logs, in its order.
  // Caller holds mutex.
  void WriteToFile(std::string_view text) {
    while (!text.empty()) {
      const ssize_t written = ::write(fd, text.data(), text.size());
      if (written > 0) {
        text.remove_prefix(static_cast<std::size_t>(written));
      } else if (written < 0 && errno != EINTR) {
        gone = true;  // a full disk, a file cut off: nothing more gets there
        return;
      }
    }
  }

  // Writes text whole; false when the console is gone or the stop's grace has passed.
  bool WriteAll(std::string_view text) {
    while (!text.empty()) {
      const ssize_t written = WriteSome(text.data(), text.size());
      if (written > 0) {
        text.remove_prefix(static_cast<std::size_t>(written));
        continue;
      }
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (GivenUp()) return false;
        AwaitRoom();
        continue;
      }
      // A reader that closed its end, a closed descriptor, a full disk: nothing more gets there.
      gone = true;
      return false;
    }
    return true;
  }

  void Run() {
    // A pipe whose reader is gone must end the console, not the server.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    std::unique_lock lock(mutex);
    for (;;) {
      if (gone || (stopping && SteadyClock::now() >= stop_by)) break;
      std::string note;
      const std::string* line = nullptr;
      if (!queue.empty()) {
        Line& front = queue.front();
        if (front.dropped_before > 0) note = Note(front.dropped_before, front.logger_name);
        front.dropped_before = 0;
        line = &front.text;
      } else if (dropped > 0) {
        note = Note(dropped, last_logger_name);
        dropped = 0;
      } else {
        running = false;  // nothing left: the next line starts another writer
        return;
      }
      lock.unlock();
      // Only this thread takes lines off the queue, and adding lines leaves the front in place.
      const bool written = WriteAll(note) && (line == nullptr || WriteAll(*line));
      lock.lock();
      if (!written) break;
      if (line != nullptr) {
        queued_bytes -= queue.front().text.size();
        queue.pop_front();
      }
    }
    gone = true;
    queue.clear();
    queued_bytes = 0;
    running = false;
  }
};

ConsoleLogSink::ConsoleLogSink(int fd, std::size_t max_queued_bytes, std::chrono::milliseconds stop_grace)
    : shared_(std::make_shared<Shared>()) {
  Shared& shared = *shared_;
  shared.max_queued_bytes = max_queued_bytes;
  shared.stop_grace = stop_grace;
  struct stat console {};
  if (::fstat(fd, &console) != 0) {
    shared.gone = true;
    return;
  }
  shared.colours = ::isatty(fd) != 0 && spdlog::details::os::is_color_terminal();
  if (S_ISREG(console.st_mode) || S_ISSOCK(console.st_mode)) {
    shared.way = S_ISREG(console.st_mode) ? Way::File : Way::Socket;
    shared.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  } else {
    // A description of its own: the descriptor's, shared with the terminal and with other
    // processes, keeps its mode.
    const std::string again = fmt::format("/proc/self/fd/{}", fd);
    shared.fd = ::open(again.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    shared.way = Way::OwnDescription;
    if (shared.fd < 0) {
      shared.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
      shared.way = Way::RoomFirst;
    }
  }
  if (shared.fd < 0) {
    shared.way = Way::None;
    shared.gone = true;
    return;
  }
}

ConsoleLogSink::~ConsoleLogSink() {
  std::thread writer;
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->stop_by = SteadyClock::now() + shared_->stop_grace;
    writer = std::move(writer_);
  }
  if (writer.joinable()) writer.join();
}

void ConsoleLogSink::log(const spdlog::details::log_msg& msg) {
  if (!should_log(msg.level)) return;
  Shared& shared = *shared_;
  if (shared.gone) return;
  {
    const std::lock_guard lock(shared.mutex);
    std::string text = shared.Format(msg);
    const std::string_view name(msg.logger_name.data(), msg.logger_name.size());
    if (shared.queued_bytes + text.size() > shared.max_queued_bytes) {
      ++shared.dropped;
      shared.last_logger_name.assign(name);
      return;
    }
    if (shared.way == Way::File) {
      shared.WriteToFile(text);
      return;
    }
    shared.queued_bytes += text.size();
    shared.queue.push_back({shared.dropped, std::string(name), std::move(text)});
    shared.dropped = 0;
    if (!shared.running) {
      // The last writer let the mutex go as it left, so it is ending: joining it takes no time.
      if (writer_.joinable()) writer_.join();
      shared.running = true;
      writer_ = std::thread([shared = shared_] { shared->Run(); });
    }
  }
}

void ConsoleLogSink::set_pattern(const std::string& pattern) {
  set_formatter(std::make_unique<spdlog::pattern_formatter>(pattern));
}

void ConsoleLogSink::set_formatter(std::unique_ptr<spdlog::formatter> sink_formatter) {
  const std::lock_guard lock(shared_->mutex);
  shared_->formatter = std::move(sink_formatter);
}

std::string ConsoleLogSink::DroppedNote(std::size_t dropped) {
  if (dropped == 1) {
    return "The console could not take 1 log line at once and left it out; the log file keeps every line while it has room.";
  }
  return fmt::format(
      "The console could not take {} log lines at once and left them out; the log file keeps every line while it has room.",
      dropped);
}

}  // namespace vek::server
