#include "server/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace vek::server {

namespace {

// A process id in decimal and a line break fit in far fewer.
constexpr std::size_t kPidTextBytes = 32;

std::string SystemError(const std::string& what, const std::string& path) {
  return fmt::format("{} {}: {}", what, path, std::strerror(errno));
}

// The holder's id as its file says, or nothing when it has not written it yet.
std::string HolderOf(int fd) {
  char text[kPidTextBytes] = {};
  const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
  std::string pid(text, got > 0 ? static_cast<std::size_t>(got) : 0);
  while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r')) pid.pop_back();
  return pid;
}

std::string FolderOf(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::absolute(path, ec).parent_path();
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ec);
  return (ec ? folder : canonical).string();
}

bool SameFile(int fd, const std::string& path) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
         held.st_ino == named.st_ino;
}

}  // namespace

FolderLock::FolderLock(std::string path) : path_(std::move(path)) {
  for (;;) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::runtime_error(SystemError("Cannot open the lock file", path_));
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      const std::string holder = error == EWOULDBLOCK ? HolderOf(fd_) : "";
      ::close(fd_);
      fd_ = -1;
      if (error != EWOULDBLOCK) {
        errno = error;
        throw std::runtime_error(SystemError("Cannot lock", path_));
      }
      throw FolderTaken(fmt::format(
          "A server (pid {}) already runs in {}; stop it first, or start this one from another folder",
          holder.empty() ? "unknown" : holder, FolderOf(path_)));
    }
    // A holder that stopped between our open and our lock has removed the file we locked; the
    // lock counts only on the file that the path names now.
    if (SameFile(fd_, path_)) break;
    ::close(fd_);
  }
  const std::string pid = fmt::format("{}\n", ::getpid());
  if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    const std::string error = SystemError("Cannot write the lock file", path_);
    ::unlink(path_.c_str());
    ::close(fd_);
    throw std::runtime_error(error);
  }
}

FolderLock::~FolderLock() {
  // Removed while still held, so that a start waiting on this file sees that it is gone.
  ::unlink(path_.c_str());
  ::close(fd_);
}

}  // namespace vek::server
