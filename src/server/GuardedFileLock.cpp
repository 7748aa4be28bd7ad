#include "server/GuardedFileLock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace vek::server {

namespace {

namespace fs = std::filesystem;

// The file as it is written: a link's target, from the working folder's view.
fs::path Resolved(const std::string& file) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(file, ec);
  const fs::path resolved = fs::weakly_canonical(absolute, ec);
  return ec ? absolute : resolved;
}

// A folder where no file can be made: the server cannot write the guarded file there either.
bool FolderHoldsNoFiles(const std::system_error& error, const std::string& lock_path) {
  const int code = error.code().value();
  struct stat entry {};
  return (code == ENOENT || code == EACCES || code == EROFS) && ::lstat(lock_path.c_str(), &entry) != 0;
}

}  // namespace

GuardedFileLock::GuardedFileLock(const std::string& file, Folder folder) {
  const fs::path guarded = Resolved(file);
  // A device such as /dev/null is shared by whoever writes to it, and no server may make files
  // beside it; a pipe or a socket is refused where it would be opened.
  struct stat entry {};
  if (::stat(guarded.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode) && !S_ISDIR(entry.st_mode)) return;
  if (folder == Folder::MakeWhenMissing) {
    std::error_code ignored;
    fs::create_directories(guarded.parent_path(), ignored);
  }
  const std::string lock_path = guarded.string() + kGuardedFileLockSuffix;
  const PidLockFile::TakenMessage taken = [&guarded, &lock_path](const std::string& holder) {
    // Two of this server's own files that come to one lock, such as a configuration named
    // vek-server beside the folder's lock: no other server is involved.
    if (holder == std::to_string(::getpid())) {
      return fmt::format(
          "{} shares its lock {} with another file of this server; give each option a file of its own",
          guarded.string(), lock_path);
    }
    return fmt::format("A server (pid {}) already uses {}; stop it first, or give this one a file of its own",
                       holder, guarded.string());
  };
  try {
    lock_.emplace(lock_path, taken);
  } catch (const std::system_error& error) {
    if (!FolderHoldsNoFiles(error, lock_path)) throw;
    in_place_.emplace(guarded.string(), taken);
  }
}

void RequireSeparateFiles(const std::string& config, const std::string& log) {
  const fs::path config_file = Resolved(config);
  struct stat config_entry {};
  struct stat log_entry {};
  // Two names of one file: a hard link, or a path through a folder link the spelling hides.
  const bool linked = ::stat(config.c_str(), &config_entry) == 0 && ::stat(log.c_str(), &log_entry) == 0 &&
                      config_entry.st_dev == log_entry.st_dev && config_entry.st_ino == log_entry.st_ino;
  if (config_file != Resolved(log) && !linked) return;
  throw StartRefused(
      fmt::format("--config-path and --log-path name the same file {}; give the log a file of its own",
                  config_file.string()));
}

}  // namespace vek::server
