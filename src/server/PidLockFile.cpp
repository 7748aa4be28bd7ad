#include "server/PidLockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "core/FileKind.h"

namespace vek::server {

namespace {

// A process id in decimal and a line break fit in far fewer.
constexpr std::size_t kPidTextBytes = 32;

[[noreturn]] void ThrowSystemError(int error, const std::string& what, const std::string& path) {
  throw std::system_error(error, std::generic_category(), fmt::format("{} {}", what, path));
}

// The holder's id as its file says, or nothing when it has not written it yet.
std::string HolderOf(int fd) {
  char text[kPidTextBytes] = {};
  const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  std::string pid(text, got > 0 ? static_cast<std::size_t>(got) : 0);
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r')) pid.pop_back();
  return pid;
}

bool SameFile(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

std::runtime_error NotARegularFile(const std::string& path, mode_t mode) {
  return std::runtime_error(
      fmt::format("The lock file {} is not a regular file; remove it and start again (it is a {})", path,
                  FileKindName(mode)));
}

// What is at path when opening it failed: something that is not a file (a socket reads "No such
// device or address") is named as such, whatever the open said.
void RequireNoSpecialFileAt(const std::string& path) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode))
    throw NotARegularFile(path, entry.st_mode);
}

}  // namespace

PidLockFile::PidLockFile(std::string path, const TakenMessage& taken) : path_(std::move(path)) {
  for (;;) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      const int error = errno;
      RequireNoSpecialFileAt(path_);
      ThrowSystemError(error, "Cannot open the lock file", path_);
    }
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      throw NotARegularFile(path_, opened.st_mode);
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      const std::string holder = error == EWOULDBLOCK ? HolderOf(fd_) : "";
      ::close(fd_);
      fd_ = -1;
      if (error != EWOULDBLOCK) ThrowSystemError(error, "Cannot lock", path_);
      throw LockTaken(taken(holder.empty() ? "unknown" : holder));
    }
    // A holder that stopped between our open and our lock has removed the file we locked; the
    // lock counts only on the file that the path names now.
    if (SameFile(fd_, path_)) break;
    ::close(fd_);
  }
  const std::string pid = fmt::format("{}\n", ::getpid());
  if (::ftruncate(fd_, 0) != 0 ||
      ::pwrite(fd_, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    const int error = errno;
    ::unlink(path_.c_str());
    ::close(fd_);
    ThrowSystemError(error, "Cannot write the lock file", path_);
  }
}

PidLockFile::~PidLockFile() {
  // Removed while still held, so that a start waiting on this file sees that it is gone.
  ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace vek::server
