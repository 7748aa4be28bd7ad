#pragma once
// One SQLite connection shared by the threads of a store: each caller runs its statements alone, so
// a check and the write that depends on it cannot interleave with another thread's.
#include <chrono>
#include <mutex>
#include <string>
#include <utility>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include "core/CoreLimits.h"

namespace vek::sqlite {

class LockedDatabase {
 public:
  // Opens the file, creating it when missing, readable and writable by its owner only. A file that
  // cannot be opened throws an error naming its whole path and the system's reason.
  explicit LockedDatabase(const std::string& path);
  LockedDatabase(const LockedDatabase&) = delete;
  LockedDatabase& operator=(const LockedDatabase&) = delete;

  // Runs fn(SQLite::Database&) under the lock and returns what it returns. Within a BusyWaitBudget
  // the wait for the lock takes from it, and one that outlasts it throws as a held file does.
  template <class Fn>
  decltype(auto) With(Fn&& fn) {
    std::unique_lock lock(mutex_, std::defer_lock);
    Lock(lock);
    return std::forward<Fn>(fn)(database_);
  }

 private:
  void Lock(std::unique_lock<std::timed_mutex>& lock);

  std::timed_mutex mutex_;  // guards database_: one caller's statements at a time
  SQLite::Database database_;
};

// How long a write waits for another process's hold on the file (CoreLimits.h), or less within a
// BusyWaitBudget. Writes take the lock as they begin (WriteTransaction), or SQLite would not wait
// for it.
using server::kBusyTimeout;

// Throws what SQLite throws for a file held past the wait ("database is locked", IsBusy).
[[noreturn]] void ThrowLocked();

// Whether the error is another holder of the file's lock that did not let go within kBusyTimeout
// ("database is locked"): the work may succeed if tried again in a moment.
bool IsBusy(const SQLite::Exception& error);

}  // namespace vek::sqlite
