#include "core/sqlite/LockedDatabase.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

namespace vek::sqlite {

namespace {

// The names SQLite keeps in memory or in a temporary file of its own.
bool IsFileName(const std::string& path) {
  return !path.empty() && path != ":memory:" && !std::string_view(path).starts_with("file:");
}

// SQLite creates a database with the process's default mode, readable by everyone; the server's
// files hold password, address and hardware-id hashes. A file made here first, empty (which SQLite
// reads as an empty database), is its owner's only, and SQLite gives its journal files the mode of
// the database. A file that exists keeps the mode its owner chose.
const std::string& CreatedOwnersOnly(const std::string& path) {
  if (!IsFileName(path)) return path;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd >= 0) ::close(fd);
  // Any failure (the file exists, the folder does not) is left to SQLite's own open to report.
  return path;
}

// The whole path: a service's owner reads the message far from the folder the server started in.
std::string WholePath(const std::string& path) {
  std::error_code failed;
  const std::filesystem::path whole = std::filesystem::absolute(path, failed);
  return failed ? path : whole.lexically_normal().string();
}

// SQLite says only that it could not open the file; the system says why (a folder at the path, a
// missing folder, a file its user may not read).
std::string Reason(const std::string& path, const SQLite::Exception& error) {
  if (!IsFileName(path)) return error.what();
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::generic_category().message(errno);
  ::close(fd);
  return error.what();
}

SQLite::Database Open(const std::string& path) {
  try {
    return SQLite::Database(CreatedOwnersOnly(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                            static_cast<int>(kBusyTimeout.count()));
  } catch (const SQLite::Exception& error) {
    throw std::runtime_error("unable to open database file '" + WholePath(path) +
                             "': " + Reason(path, error));
  }
}

}  // namespace

LockedDatabase::LockedDatabase(const std::string& path) : database_(Open(path)) {}

bool IsBusy(const SQLite::Exception& error) {
  const int code = error.getErrorCode() & 0xff;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

}  // namespace vek::sqlite
