#pragma once
// The log's console: every line, coloured by its level on a colour terminal as the library's colour
// console colours it, written by one thread of the sink's own, which sleeps while no line waits and
// ends at the stop. No thread that logs waits on whoever reads the console (a supervisor, a
// container runtime, a `| tee` that stopped reading): a line the console cannot take at once waits
// in a bounded queue, and past the bound it is left off the console, counted, and the count is said
// there once the console takes lines again.
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include <spdlog/formatter.h>
#include <spdlog/sinks/sink.h>

#include "core/CoreLimits.h"

namespace vek::server {

class ConsoleLogSink final : public spdlog::sinks::sink {
 public:
  // Writes what fd is now (standard output unless a test gives another) through a file description
  // of its own that never waits, so the descriptor's own mode, shared with the terminal and other
  // processes, is left as it is. A regular file takes every line at once: it is written as it is,
  // by the thread that logs.
  // A closed descriptor, or a console that is gone (a pipe whose reader closed it), takes nothing
  // and nothing is said.
  explicit ConsoleLogSink(int fd = STDOUT_FILENO, std::size_t max_queued_bytes = kConsoleQueuedBytesMax,
                          std::chrono::milliseconds stop_grace = kConsoleStopGrace);
  // Stops the sink (see Stop).
  ~ConsoleLogSink() override;
  ConsoleLogSink(const ConsoleLogSink&) = delete;
  ConsoleLogSink& operator=(const ConsoleLogSink&) = delete;

  // Never waits on the console.
  void log(const spdlog::details::log_msg& msg) override;
  // Never waits on the console: what it has not taken yet stays queued.
  void flush() override {}
  void set_pattern(const std::string& pattern) override;
  void set_formatter(std::unique_ptr<spdlog::formatter> sink_formatter) override;

  // The line said on the console once it takes lines again after dropped were left off it.
  static std::string DroppedNote(std::size_t dropped);

  // Lets the console take what is still queued for at most the stop's grace, then ends the sink's
  // thread. A line logged after the stop is written by the thread that logs it as far as the
  // console takes it at once; one it cannot take is counted and said with the next that goes.
  void Stop();
  // How many writer threads the sink has started: one at most, for its whole life.
  std::size_t WritersStarted() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  // Started by the first line that waits for the console, joined at the stop; guarded by the
  // shared state's mutex.
  std::thread writer_;
};

}  // namespace vek::server
