#include "server/FileLock.h"

#include <sys/stat.h>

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

FileLock::FileLock(const std::string& file, Folder folder) {
  const fs::path guarded = Resolved(file);
  if (folder == Folder::MakeWhenMissing) {
    std::error_code ignored;
    fs::create_directories(guarded.parent_path(), ignored);
  }
  const std::string lock_path = guarded.string() + kFileLockSuffix;
  try {
    lock_.emplace(lock_path, [&guarded](const std::string& holder) {
      return fmt::format(
          "A server (pid {}) already uses {}; stop it first, or give this one a file of its own", holder,
          guarded.string());
    });
  } catch (const std::system_error& error) {
    if (!FolderHoldsNoFiles(error, lock_path)) throw;
  }
}

}  // namespace vek::server
