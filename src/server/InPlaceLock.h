#pragma once
// The kernel's lock on a guarded file itself, for where no lock file can be made beside it: a
// folder the server may not write, such as /var/log with only the log given to the service's
// user. There the server can neither replace the file by a rename nor move it aside, so a lock on
// the file lasts as long as the file is the one in use. Nothing is written into the file; the lock
// ends with its holder however that ends.
#include <string>

#include "server/PidLockFile.h"

namespace vek::server {

class InPlaceLock {
 public:
  // Locks the regular file at path. A missing file, or one the process may neither read nor write,
  // is left unlocked: the server cannot use it either, and says so when it tries. Throws
  // LockTaken, the holder named by the process id the kernel lists for its lock ("unknown" when
  // it is not listed), when another process holds it; std::system_error when the lock cannot be
  // asked for.
  InPlaceLock(const std::string& path, const PidLockFile::TakenMessage& taken);
  // Lets go of the lock.
  ~InPlaceLock();
  InPlaceLock(const InPlaceLock&) = delete;
  InPlaceLock& operator=(const InPlaceLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace vek::server
