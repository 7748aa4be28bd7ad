#pragma once
// One server per working folder: a second start there would append to the first one's log and
// open its databases and configuration beside it.
#include <string>

#include "server/PidLockFile.h"

namespace vek::server {

// The lock file, in the working folder.
inline constexpr const char* kFolderLockFile = "vek-server.lock";

class FolderLock {
 public:
  // Takes the lock on path (see PidLockFile); the refusal names the holder and the folder.
  explicit FolderLock(const std::string& path = kFolderLockFile);

 private:
  PidLockFile lock_;
};

}  // namespace vek::server
