#pragma once
// One server per working folder: a second start there would append to the first one's log and
// open its databases and configuration beside it. The lock is the kernel's lock on a file in the
// folder, which ends with its holder however that ends, so a lock left by a killed server is
// stale by construction; the process id in the file only serves the refusal's message.
#include <stdexcept>
#include <string>

namespace vek::server {

// The lock file, in the working folder.
inline constexpr const char* kFolderLockFile = "vek-server.lock";

// Another process holds the folder's lock; the message names it and the folder.
struct FolderTaken : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class FolderLock {
 public:
  // Takes the lock on path, creating the file when missing, and writes this process's id into it.
  // Throws FolderTaken when another process holds it, std::runtime_error when the file cannot be
  // made or locked.
  explicit FolderLock(std::string path = kFolderLockFile);
  // Removes the file, then lets go of the lock.
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace vek::server
