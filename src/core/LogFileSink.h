#pragma once
// The log file: lines appended as they come, the file moved aside at a size bound with a bounded
// number of older files kept. A file that cannot be moved aside (its folder may not be written)
// is never cut: it grows on past the bound, keeping every line, up to all that the log may take on
// the disk with its older files; the lines past that go to the console alone, and both say so.
#include <cstddef>
#include <memory>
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

  // What the file and its older ones take at most together; a file that cannot be moved aside
  // grows no further than this.
  constexpr std::size_t WholeBound() const { return max_bytes * (1 + kept_files); }
};

static_assert(LogFileLimits{}.WholeBound() == kLogDiskMaxBytes);

class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Opens path for appending, making its folder and the file when missing; a file it makes is
  // readable by the server's owner and group only, and an existing file loses group writing and
  // every right of others. Throws std::runtime_error "Can't open log file <path>: 'it is a named
  // pipe, not a regular file'" (or a socket) at once, without waiting for a reader, and "Can't open
  // log file <path>: '<the system's reason>'" when it cannot be opened. A device (/dev/null) is
  // written to as it is and never moved aside. The lines this sink writes of its own (a move that
  // failed, the file full) are handed to console too, which is the logger's other sink and takes
  // every line before this one does.
  LogFileSink(std::string path, const LogFileLimits& limits,
              std::shared_ptr<spdlog::sinks::sink> console = nullptr);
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
  // Writes text whole while the file stays within the whole bound with room for the line saying it
  // is full; otherwise writes that line instead (when it fits) and takes no more lines.
  void WriteWithinBound(const spdlog::memory_buf_t& text, const spdlog::details::log_msg& cause);
  // A warning of the sink's own, in the file and on the console.
  void Warn(const spdlog::details::log_msg& cause, const std::string& text);
  // Moves the file and the older ones aside and opens a new file; false, with the reason, when
  // one would not move (the file then stays where it is, with every line).
  bool MoveAside(std::string& why);

  std::string path_;
  LogFileLimits limits_;
  std::shared_ptr<spdlog::sinks::sink> console_;
  int fd_ = -1;
  // Only a regular file is moved aside; a device has no size to bound.
  bool regular_ = false;
  // The file's size as written through this sink.
  std::size_t size_ = 0;
  // The size past which the file is moved aside: the bound, or after a move that failed another
  // bound's worth beyond where it failed.
  std::size_t move_at_ = 0;
  // The file has reached the whole bound without moving aside: the console alone takes the lines.
  bool full_ = false;
};

}  // namespace vek::server
