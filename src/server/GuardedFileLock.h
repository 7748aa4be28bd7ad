#pragma once
// The guard of one file a server writes, its configuration or its log. A server locks the files it
// writes, not only its folder: a second server started elsewhere but pointed at the same
// configuration or log must write nothing into them. The lock is a file of its own beside the one
// it guards ("core-server.json.lock"), since the guarded files are replaced by a rename (the
// configuration's write-back) or moved aside (the log's rotation), which a lock on the file itself
// would not survive. Where no lock file can be made beside it, the file itself is locked (see
// InPlaceLock): there it can be neither replaced nor moved aside.
#include <optional>
#include <string>

#include "server/InPlaceLock.h"
#include "server/PidLockFile.h"

namespace vek::server {

inline constexpr const char* kGuardedFileLockSuffix = ".lock";

class GuardedFileLock {
 public:
  enum class Folder { AsItIs, MakeWhenMissing };

  // Takes the lock beside file (beside the file a link names, when it is one), making file's
  // folder first when asked, as the log does. A folder that is missing or may not be written
  // holds no lock file: the file itself is locked there instead, when it is there. What is there
  // but is no file (a device, a pipe, a socket) is not locked at all, and nothing is made beside
  // it. Throws as PidLockFile does; the refusal names the holder and the file.
  explicit GuardedFileLock(const std::string& file, Folder folder = Folder::AsItIs);

 private:
  std::optional<PidLockFile> lock_;
  std::optional<InPlaceLock> in_place_;
};

// Throws StartRefused when the configuration and the log are one file, by one path, two spellings
// or a link: its second lock would be refused as if another server held it.
void RequireSeparateFiles(const std::string& config, const std::string& log);

}  // namespace vek::server
