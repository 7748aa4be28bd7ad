#include "core/LogFileSink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <spdlog/common.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include "core/FileKind.h"

namespace vek::server {

namespace {

namespace fs = std::filesystem;

// The log names players' addresses: the server's owner and group may read it, nobody else.
constexpr mode_t kLogFileMode = 0640;

// Group writing and everything for others: what the log's mode leaves out. Group execution means
// nothing for a log and is left as it is.
constexpr mode_t kLogFileNarrowed = 0027;

constexpr std::size_t kMebibyte = std::size_t{1024} * 1024;

// More than the line saying the file is full takes, whatever its path: below this much room left
// under the whole bound, each line is weighed against that line's true size.
constexpr std::size_t kFullLineRoom = std::size_t{64} * 1024;

// Opening a pipe for writing waits for a reader, and a socket cannot be opened at all: neither
// is a file the log can be kept in.
bool IsPipeOrSocket(mode_t mode) {
  return S_ISFIFO(mode) || S_ISSOCK(mode);
}

std::runtime_error NotAFile(const std::string& path, mode_t mode) {
  return std::runtime_error(
      fmt::format("Can't open log file {}: 'it is a {}, not a regular file'", path, FileKindName(mode)));
}

std::string SizeText(std::size_t bytes) {
  if (bytes % kMebibyte == 0) return fmt::format("{} MiB", bytes / kMebibyte);
  return fmt::format("{} bytes", bytes);
}

fs::path FolderOf(const std::string& path) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return (ec ? fs::path(path) : absolute).lexically_normal().parent_path();
}

}  // namespace

LogFileSink::LogFileSink(std::string path, const LogFileLimits& limits,
                         std::shared_ptr<spdlog::sinks::sink> console)
    : path_(std::move(path)), limits_(limits), console_(std::move(console)), move_at_(limits.max_bytes) {
  Open();
}

LogFileSink::~LogFileSink() {
  if (fd_ >= 0) ::close(fd_);
}

std::string LogFileSink::OlderFile(const std::string& path, std::size_t n) {
  return spdlog::sinks::rotating_file_sink_mt::calc_filename(path, n);
}

void LogFileSink::Open() {
  std::error_code ignored;
  fs::create_directories(fs::path(path_).parent_path(), ignored);
  struct stat named {};
  if (::stat(path_.c_str(), &named) == 0 && IsPipeOrSocket(named.st_mode))
    throw NotAFile(path_, named.st_mode);
  // Without waiting, should a pipe take the file's place between the look and the open.
  const int fd =
      ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kLogFileMode);
  if (fd < 0) {
    const int error = errno;
    if (::stat(path_.c_str(), &named) == 0 && IsPipeOrSocket(named.st_mode))
      throw NotAFile(path_, named.st_mode);
    throw std::runtime_error(fmt::format("Can't open log file {}: '{}'", path_, std::strerror(error)));
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || IsPipeOrSocket(opened.st_mode)) {
    ::close(fd);
    throw NotAFile(path_, opened.st_mode);
  }
  // A device is written as any program writes it: waiting when it is busy.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  regular_ = S_ISREG(opened.st_mode);
  // A file left open to others by an earlier build is narrowed, never widened; a device is never
  // changed, and a file of another owner keeps its mode: the server may not change it.
  if (regular_ && (opened.st_mode & kLogFileNarrowed) != 0) {
    (void)::fchmod(fd, opened.st_mode & 07777 & ~kLogFileNarrowed);
  }
  size_ = regular_ ? static_cast<std::size_t>(opened.st_size) : 0;
  fd_ = fd;
}

std::string LogFileSink::CannotMoveAside() const {
  if (!regular_) return "";
  const fs::path folder = FolderOf(path_);
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return "";
  const int error = errno;
  return fmt::format(
      "The log {} cannot be moved aside at its bound of {}: its folder {} may not be written by this server's user ({}). It grows on up to {}, all that the log may take on the disk, and then takes no more lines, which go to the console alone; give the server a folder of its own for its log, such as /var/log/vek-server/ owned by the service's user.",
      path_, SizeText(limits_.max_bytes), folder.string(), std::strerror(error),
      SizeText(limits_.WholeBound()));
}

void LogFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  // The console, which takes every line first, has it.
  if (full_) return;
  spdlog::memory_buf_t formatted;
  formatter_->format(msg, formatted);
  if (!regular_) {
    Write(formatted);
    return;
  }
  if (size_ + formatted.size() > move_at_) {
    // The file as it is: another program may have emptied it.
    struct stat file {};
    if (::fstat(fd_, &file) == 0) size_ = static_cast<std::size_t>(file.st_size);
  }
  if (limits_.kept_files > 0 && size_ > 0 && size_ + formatted.size() > move_at_) {
    std::string why;
    if (MoveAside(why)) {
      move_at_ = limits_.max_bytes;
    } else {
      move_at_ = size_ + limits_.max_bytes;
      Warn(
          msg,
          fmt::format(
              "The log {} was not moved aside at its bound of {}: {}. It grows on up to {}, all that the log may take on the disk, and the move is tried again after another {}.",
              path_, SizeText(limits_.max_bytes), why, SizeText(limits_.WholeBound()),
              SizeText(limits_.max_bytes)));
    }
  }
  WriteWithinBound(formatted, msg);
}

void LogFileSink::Warn(const spdlog::details::log_msg& cause, const std::string& text) {
  const spdlog::details::log_msg warning(cause.source, cause.logger_name, spdlog::level::warn, text);
  if (console_) console_->log(warning);
  spdlog::memory_buf_t line;
  formatter_->format(warning, line);
  WriteWithinBound(line, warning);
}

void LogFileSink::WriteWithinBound(const spdlog::memory_buf_t& text, const spdlog::details::log_msg& cause) {
  if (full_) return;
  const std::size_t whole = limits_.WholeBound();
  if (size_ + text.size() + kFullLineRoom <= whole) {
    Write(text);
    return;
  }
  const std::string notice = fmt::format(
      "The log {} is full at {}, all that the log may take on the disk, and cannot be moved aside: it takes no more lines, which go to the console alone (the service manager's journal keeps them). Give the server a folder of its own for its log, such as /var/log/vek-server/ owned by the service's user, and restart it.",
      path_, SizeText(whole));
  const spdlog::details::log_msg full(cause.source, cause.logger_name, spdlog::level::warn, notice);
  spdlog::memory_buf_t line;
  formatter_->format(full, line);
  if (size_ + text.size() + line.size() <= whole) {
    Write(text);
    return;
  }
  full_ = true;
  if (console_) console_->log(full);
  // A file already past the bound (grown by an earlier build) takes not even this line.
  if (size_ + line.size() <= whole) Write(line);
}

void LogFileSink::Write(const spdlog::memory_buf_t& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(fd_, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) spdlog::throw_spdlog_ex("Failed writing to log file " + path_, errno);
    data += written;
    left -= static_cast<std::size_t>(written);
    size_ += static_cast<std::size_t>(written);
  }
}

bool LogFileSink::MoveAside(std::string& why) {
  // The oldest first, so that each file takes a place the one before has left; the oldest kept
  // is replaced by the one before it.
  for (std::size_t n = limits_.kept_files; n > 0; --n) {
    const std::string from = n == 1 ? path_ : OlderFile(path_, n - 1);
    struct stat entry {};
    if (::lstat(from.c_str(), &entry) != 0) continue;
    const std::string to = OlderFile(path_, n);
    if (std::rename(from.c_str(), to.c_str()) != 0) {
      why = fmt::format("moving {} to {}: {}", from, to, std::strerror(errno));
      return false;
    }
  }
  const int moved = fd_;
  fd_ = -1;
  try {
    Open();
  } catch (const std::exception& error) {
    // The file just moved aside takes the lines again, rather than none.
    fd_ = moved;
    why = error.what();
    return false;
  }
  ::close(moved);
  return true;
}

}  // namespace vek::server
