#pragma once
// A lock file that carries its holder's process id: the kernel's lock on one file made for it, held
// for as long as the object lives. It ends with its holder however that ends, so a lock left by a
// killed server is stale by construction; the process id in the file only serves the refusal's
// message. The file is made here and never followed through a link: a planted link must not make
// the server write its id into the file the link names.
#include <functional>
#include <stdexcept>
#include <string>

namespace vek::server {

// The start cannot go on as asked; the message says why and what to do, and is shown as it is.
struct StartRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Another process holds the lock; the message names it and what the lock guards.
struct LockTaken : StartRefused {
  using StartRefused::StartRefused;
};

class PidLockFile {
 public:
  // The refusal's message, from the holder's process id ("unknown" until it has written it).
  using TakenMessage = std::function<std::string(const std::string& holder)>;

  // Takes the lock on path, creating the file when missing, and writes this process's id into it.
  // Throws LockTaken when another process holds it; std::system_error (its text names the file)
  // when the file cannot be made or locked; std::runtime_error when path is not a regular file.
  PidLockFile(std::string path, const TakenMessage& taken);
  // Removes the file, then lets go of the lock.
  ~PidLockFile();
  PidLockFile(const PidLockFile&) = delete;
  PidLockFile& operator=(const PidLockFile&) = delete;

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace vek::server
