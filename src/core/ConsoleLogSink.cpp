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
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <spdlog/common.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/details/os.h>
#include <spdlog/pattern_formatter.h>

namespace vek::server {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often a writer that waits for the console looks whether the stop's grace has passed.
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
  // Wakes the writer: a line, a drop to be said, or the stop.
  std::condition_variable wake;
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
  // The writer starts with the first line that waits for it, so a quiet sink holds no thread, and
  // then serves every line until the stop.
  std::size_t writers_started = 0;
  bool writing = false;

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
    for (;;) {
      text.remove_prefix(WriteWhatItTakes(text));
      if (text.empty()) return true;
      if (gone || GivenUp()) return false;
      AwaitRoom();
    }
  }

  // After the stop: written by the thread that logs, as far as the console takes it at once, and
  // counted as left out when it takes nothing. A pipe whose reader is gone ends the console, not
  // the server. Caller holds mutex.
  void WriteAtOnce(const std::string& text, std::string_view logger_name) {
    sigset_t pipe_signal;
    sigset_t before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    sigset_t pending;
    sigpending(&pending);
    const bool pipe_signal_pending = sigismember(&pending, SIGPIPE) == 1;
    const std::string note = dropped > 0 ? Note(dropped, last_logger_name) : std::string();
    const Written result = WriteWhileItTakes(note + text);
    if (result == Written::Whole) {
      dropped = 0;
    } else if (result == Written::Nothing) {
      ++dropped;
      last_logger_name.assign(logger_name);
    }
    // The signal the write raised, if it raised one, is taken here, not left for the process.
    if (gone && !pipe_signal_pending) {
      const timespec no_wait{};
      (void)sigtimedwait(&pipe_signal, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  enum class Written { Whole, Part, Nothing };

  // Writes as much of text as the console takes without waiting.
  Written WriteWhileItTakes(std::string_view text) {
    const std::size_t taken = WriteWhatItTakes(text);
    if (taken == text.size()) return Written::Whole;
    return taken == 0 ? Written::Nothing : Written::Part;
  }

  // Writes as much of text as the console takes without waiting, and says how much it took.
  std::size_t WriteWhatItTakes(std::string_view text) {
    std::size_t taken = 0;
    while (taken < text.size()) {
      const ssize_t written = WriteSome(text.data() + taken, text.size() - taken);
      if (written > 0) {
        taken += static_cast<std::size_t>(written);
        continue;
      }
      if (written < 0 && errno == EINTR) continue;
      // A reader that closed its end, a closed descriptor, a full disk: nothing more gets there.
      if (written == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) gone = true;
      break;
    }
    return taken;
  }

  // What the writer does next, with mutex held: the note on lines left out before the front line,
  // and the front line; both empty when nothing waits.
  struct Next {
    std::string note;
    const std::string* line = nullptr;
  };
  Next TakeNext() {
    Next next;
    if (!queue.empty()) {
      Line& front = queue.front();
      if (front.dropped_before > 0) next.note = Note(front.dropped_before, front.logger_name);
      front.dropped_before = 0;
      next.line = &front.text;
    } else if (dropped > 0) {
      next.note = Note(dropped, last_logger_name);
      dropped = 0;
    }
    return next;
  }

  // The one writer: sleeps while nothing waits, writes what comes, and ends at the stop once the
  // queue is written or the stop's grace has passed.
  void Run() {
    // A pipe whose reader is gone must end the console, not the server; and the signals that ask
    // for the shutdown are for the thread that waits for them, whenever this one started.
    sigset_t held_signals;
    sigemptyset(&held_signals);
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&held_signals, signal);
    pthread_sigmask(SIG_BLOCK, &held_signals, nullptr);
    std::unique_lock lock(mutex);
    bool written = true;
    for (;;) {
      wake.wait(lock, [this] { return gone || stopping || !queue.empty() || dropped > 0; });
      if (gone || (stopping && SteadyClock::now() >= stop_by)) break;
      const Next next = TakeNext();
      if (next.note.empty() && next.line == nullptr) break;  // stopping, and everything is written
      lock.unlock();
      // Only this thread takes lines off the queue, and adding lines leaves the front in place.
      written = WriteAll(next.note) && (next.line == nullptr || WriteAll(*next.line));
      lock.lock();
      if (!written) break;
      if (next.line != nullptr) {
        queued_bytes -= queue.front().text.size();
        queue.pop_front();
      }
    }
    if (gone || !queue.empty() || !written) {
      gone = true;
      queue.clear();
      queued_bytes = 0;
    }
    writing = false;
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
  Stop();
}

void ConsoleLogSink::Stop() {
  std::thread writer;
  {
    const std::lock_guard lock(shared_->mutex);
    if (!shared_->stopping) {
      shared_->stopping = true;
      shared_->stop_by = SteadyClock::now() + shared_->stop_grace;
    }
    writer = std::move(writer_);
  }
  shared_->wake.notify_one();
  if (writer.joinable()) writer.join();
}

std::size_t ConsoleLogSink::WritersStarted() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->writers_started;
}

void ConsoleLogSink::log(const spdlog::details::log_msg& msg) {
  if (!should_log(msg.level)) return;
  Shared& shared = *shared_;
  if (shared.gone) return;
  {
    const std::lock_guard lock(shared.mutex);
    std::string text = shared.Format(msg);
    const std::string_view name(msg.logger_name.data(), msg.logger_name.size());
    if (shared.way == Way::File) {
      shared.WriteToFile(text);
      return;
    }
    if (shared.stopping && !shared.writing) {
      shared.WriteAtOnce(text, name);
      return;
    }
    if (shared.queued_bytes + text.size() > shared.max_queued_bytes) {
      ++shared.dropped;
      shared.last_logger_name.assign(name);
    } else {
      shared.queued_bytes += text.size();
      shared.queue.push_back({shared.dropped, std::string(name), std::move(text)});
      shared.dropped = 0;
    }
    if (shared.writers_started == 0) {
      // A thread that cannot be started now is tried again with the next line; the lines wait.
      try {
        writer_ = std::thread([shared = shared_] { shared->Run(); });
        shared.writing = true;
        ++shared.writers_started;
      } catch (const std::system_error&) {
      }
      return;
    }
  }
  shared.wake.notify_one();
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
