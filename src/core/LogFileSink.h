#pragma once
// The log file: lines appended as they come, the file moved aside at a size bound with a bounded
// number of older files kept. A file that cannot be moved aside (its folder may not be written)
// is never cut to hold the bound: it grows on past it, keeping every line, and says so.
#include <cstddef>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

#include "core/CoreLimits.h"

namespace vek::server {

struct LogFileLimits {
  // Unless a test asks for smaller ones: the bounds of the log's disk (CoreLimits.h).
  static constexpr std::size_t kDefaultMaxBytes = kLogFileMaxBytes;
  static constexpr std::size_t kDefaultKeptFiles = kLogKeptFiles;

  std::size_t max_bytes = kDefaultMaxBytes;
  // At least one: with none, holding the bound would mean cutting the file.
  std::size_t kept_files = kDefaultKeptFiles;
};

class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opens path for appending, making its folder and the file when missing; a file it makes is
  // readable by the server's owner and group only, and an existing file loses group writing and
  // every right of others. Throws std::runtime_error "Can't open log file <path>: 'it is a named
  // pipe, not a regular file'" (or a socket) at once, without waiting for a reader, and "Can't open
  // log file <path>: '<the system's reason>'" when it cannot be opened. A device (/dev/null) is
  // written to as it is and never moved aside.
  LogFileSink(std::string path, const LogFileLimits& limits);
  ~LogFileSink() override;
  LogFileSink(const LogFileSink&) = delete;
  LogFileSink& operator=(const LogFileSink&) = delete;

  // The start's warning when the file will not be moved aside at its bound because its folder may
  // not be written, saying what the owner should do; empty otherwise.
  std::string CannotMoveAside() const;

  // Older file n, 1 being the newest of them: core-server.1.log beside core-server.log.
  static std::string OlderFile(const std::string& path, std::size_t n);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  void Open();
  void Write(const spdlog::memory_buf_t& text);
  // Moves the file and the older ones aside and opens a new file; false, with the reason, when
  // one would not move (the file then stays where it is, with every line).
  bool MoveAside(std::string& why);

  std::string path_;
  LogFileLimits limits_;
  int fd_ = -1;
  // Only a regular file is moved aside; a device has no size to bound.
  bool regular_ = false;
  // The file's size as written through this sink.
  std::size_t size_ = 0;
  // The size past which the file is moved aside: the bound, or after a move that failed another
  // bound's worth beyond where it failed.
  std::size_t move_at_ = 0;
};

}  // namespace vek::server
