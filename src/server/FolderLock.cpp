/*
 * Takes a PidLockFile on the given path; when another process already holds it, the refusal names
 * that holder's pid and the absolute folder the lock file lies in.
 */
#include "server/FolderLock.h"

#include <fmt/format.h>

#include <filesystem>
#include <system_error>

namespace vek::server {

namespace {

// Falls back to the unresolved absolute folder when weakly_canonical reports an error, so the
// message always names some folder.
std::string FolderOf(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::absolute(path, ec).parent_path();
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ec);
  return (ec ? folder : canonical).string();
}

}  // namespace

FolderLock::FolderLock(const std::string& path)
    : lock_(path, [&path](const std::string& holder) {
        return fmt::format(
            "A server (pid {}) already runs in {}; stop it first, or start this one from another folder",
            holder, FolderOf(path));
      }) {}

}  // namespace vek::server
