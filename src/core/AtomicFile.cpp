#include "core/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>
#include <vector>

#include <fmt/format.h>

namespace vek {

namespace {

namespace fs = std::filesystem;

// The file that is really replaced: a symbolic link is written through, as plain writing would.
fs::path Target(const std::string& path) {
  std::error_code ec;
  if (fs::is_symlink(path, ec)) {
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (!ec) return resolved;
  }
  return path;
}

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// The new file gets the old one's owner and group, so that a write-back by the superuser does not
// take the file from the user the server runs as. When they cannot be kept, the file is not
// replaced. Before the mode, which a change of owner may clear bits of.
bool KeepOwner(int fd, const struct stat& existing) {
  struct stat made {};
  if (::fstat(fd, &made) != 0) return false;
  if (made.st_uid == existing.st_uid && made.st_gid == existing.st_gid) return true;
  return ::fchown(fd, existing.st_uid, existing.st_gid) == 0;
}

void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool ReplaceFileAtomically(const std::string& path, std::string_view content) {
  const fs::path target = Target(path);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";

  struct stat existing {};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists) {
    // The rename would replace a file that opening it for writing would not: refuse the same.
    const int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) return false;
    ::close(probe);
  }

  // Formatted rather than added up: g++ 12's release build warns falsely of a literal plus a string.
  const std::string pattern = (folder / fmt::format(".{}.tmp-XXXXXX", target.filename().string())).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // created with mode 0600
  if (fd < 0) return false;
  const std::string temporary(name.data());

  bool ok = !exists || (KeepOwner(fd, existing) && ::fchmod(fd, existing.st_mode & 07777) == 0);
  ok = ok && WriteAll(fd, content) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  SyncFolder(folder);
  return true;
}

}  // namespace vek
