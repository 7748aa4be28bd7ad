#include "server/InPlaceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

namespace vek::server {

namespace {

// Never through a link (the path given is the link's target already), and never waiting: a pipe
// at path must not hold the start.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

int OpenForLock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | kOpenFlags);
  // A log its user may only append to: any open descriptor can hold the lock.
  if (fd < 0 && errno == EACCES) return ::open(path.c_str(), O_WRONLY | O_APPEND | kOpenFlags);
  return fd;
}

// The process that holds a whole-file lock on file, as the kernel lists it ("1: FLOCK ADVISORY
// WRITE 1234 fe:00:10952899 0 EOF", the device in hex); empty when it is not listed.
std::string LockHolderOf(const struct stat& file) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    // A process waiting for the lock, not holding it.
    if (line.find("->") != std::string::npos) continue;
    std::istringstream fields(line);
    std::string number;
    std::string kind;
    std::string mode;
    std::string access;
    std::string pid;
    std::string where;
    if (!(fields >> number >> kind >> mode >> access >> pid >> where) || kind != "FLOCK") continue;
    unsigned int device_major = 0;
    unsigned int device_minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &device_major, &device_minor, &inode) != 3) continue;
    if (device_major == major(file.st_dev) && device_minor == minor(file.st_dev) && inode == file.st_ino) {
      return pid;
    }
  }
  return "";
}

}  // namespace

InPlaceLock::InPlaceLock(const std::string& path, const PidLockFile::TakenMessage& taken) {
  const int fd = OpenForLock(path);
  if (fd < 0) return;
  struct stat file {};
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
    ::close(fd);
    return;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    const std::string holder = error == EWOULDBLOCK ? LockHolderOf(file) : "";
    ::close(fd);
    if (error != EWOULDBLOCK) throw std::system_error(error, std::generic_category(), "Cannot lock " + path);
    throw LockTaken(taken(holder.empty() ? "unknown" : holder));
  }
  fd_ = fd;
}

InPlaceLock::~InPlaceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vek::server
