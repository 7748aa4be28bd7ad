#include "core/sqlite/LockedDatabase.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

namespace vek::sqlite {

namespace {

// SQLite creates a database with the process's default mode, readable by everyone; the server's
// files hold password, address and hardware-id hashes. A file made here first, empty (which SQLite
// reads as an empty database), is its owner's only, and SQLite gives its journal files the mode of
// the database. A file that exists keeps the mode its owner chose.
const std::string& CreatedOwnersOnly(const std::string& path) {
  // The names SQLite keeps in memory or in a temporary file of its own.
  if (path.empty() || path == ":memory:" || std::string_view(path).starts_with("file:")) return path;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd >= 0) ::close(fd);
  // Any failure (the file exists, the folder does not) is left to SQLite's own open to report.
  return path;
}

}  // namespace

LockedDatabase::LockedDatabase(const std::string& path)
    : database_(CreatedOwnersOnly(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                static_cast<int>(kBusyTimeout.count())) {}

}  // namespace vek::sqlite
