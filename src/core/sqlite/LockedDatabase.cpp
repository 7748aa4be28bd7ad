#include "core/sqlite/LockedDatabase.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include "core/sqlite/BusyWaitBudget.h"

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

// SQLite's own busy time-out, with its naps, but within the thread's BusyWaitBudget when one is
// set: each wait ends after kBusyTimeout or when the budget is spent, whichever comes first.
int WaitForHeldFile(void*, int count) {
  // The naps of SQLite's own busy handler: short at first, as most holds end within milliseconds.
  constexpr std::array<int, 12> kNapsMs{1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  // What this wait has taken so far; a wait is one thread's, and the next begins at count 0.
  thread_local std::chrono::steady_clock::duration waited{0};
  if (count == 0) waited = {};
  std::chrono::steady_clock::duration allowed = kBusyTimeout - waited;
  if (const auto left = BusyWaitBudget::Left()) allowed = std::min(allowed, *left);
  if (allowed <= std::chrono::steady_clock::duration{0}) return 0;
  const auto nap = std::min<std::chrono::steady_clock::duration>(
      std::chrono::milliseconds(kNapsMs[std::min<std::size_t>(count, kNapsMs.size() - 1)]), allowed);
  const auto began = std::chrono::steady_clock::now();
  // Through SQLite, so that the nap is the VFS's as its own handler's are.
  sqlite3_sleep(
      static_cast<int>(std::max<std::int64_t>(1, std::chrono::ceil<std::chrono::milliseconds>(nap).count())));
  const auto slept = std::chrono::steady_clock::now() - began;
  waited += slept;
  BusyWaitBudget::Spend(slept);
  return 1;
}

SQLite::Database Open(const std::string& path) {
  try {
    SQLite::Database database(CreatedOwnersOnly(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    sqlite3_busy_handler(database.getHandle(), &WaitForHeldFile, nullptr);
    return database;
  } catch (const SQLite::Exception& error) {
    throw std::runtime_error("unable to open database file '" + WholePath(path) +
                             "': " + Reason(path, error));
  }
}

}  // namespace

LockedDatabase::LockedDatabase(const std::string& path) : database_(Open(path)) {}

void LockedDatabase::Lock(std::unique_lock<std::timed_mutex>& lock) {
  const auto left = BusyWaitBudget::Left();
  if (!left) return lock.lock();
  const auto began = std::chrono::steady_clock::now();
  const bool locked = lock.try_lock_for(*left);
  BusyWaitBudget::Spend(std::chrono::steady_clock::now() - began);
  if (!locked) ThrowLocked();
}

void ThrowLocked() {
  throw SQLite::Exception(sqlite3_errstr(SQLITE_BUSY), SQLITE_BUSY);
}

bool IsBusy(const SQLite::Exception& error) {
  const int code = error.getErrorCode() & 0xff;
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

}  // namespace vek::sqlite
