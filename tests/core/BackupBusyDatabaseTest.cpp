// A large server's identity file, written several times a second while the owner's backup runs:
// every night's copy is whole, and the server's writes meanwhile wait no longer than its own
// busy time-out.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <unistd.h>

#include "core/BackupScript.h"
#include "core/sqlite/LockedDatabase.h"
#include "core/sqlite/WriteTransaction.h"

namespace vek::startup_test::backup_script {
namespace {

using Clock = std::chrono::steady_clock;

// About 100 MB of rows in the identity file.
constexpr int kLargeRows = 1600;
constexpr int kLargeRowBytes = 64 * 1024;
// How often the server writes to it.
constexpr std::chrono::milliseconds kWriteEvery{100};

// Writes one row every kWriteEvery as the server does (a transaction that takes the write lock as
// it begins, on a connection with the server's busy time-out) until stopped, and keeps count of
// the writes and of the longest any of them took.
class Writer {
 public:
  explicit Writer(const fs::path& file)
      : database_(file.string(), SQLite::OPEN_READWRITE, static_cast<int>(sqlite::kBusyTimeout.count())),
        thread_([this] { Run(); }) {}
  ~Writer() { Stop(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    woken_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  std::int64_t Written() const {
    std::lock_guard lock(mutex_);
    return written_;
  }
  Clock::duration LongestWait() const {
    std::lock_guard lock(mutex_);
    return longest_;
  }
  // The error of the write that failed (the lock not had within the busy time-out), or empty.
  std::string Failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    while (!stop_ && failure_.empty()) {
      const std::int64_t next = written_ + 1;
      lock.unlock();
      std::string failed;
      const Clock::time_point began = Clock::now();
      try {
        sqlite::WriteTransaction transaction(database_);
        SQLite::Statement insert(database_, "INSERT INTO writes VALUES (?)");
        insert.bind(1, next);
        insert.exec();
        transaction.commit();
      } catch (const SQLite::Exception& error) {
        failed = error.what();
      }
      const Clock::duration took = Clock::now() - began;
      lock.lock();
      longest_ = std::max(longest_, took);
      if (failed.empty()) {
        written_ = next;
      } else {
        failure_ = failed;
      }
      woken_.wait_for(lock, kWriteEvery, [this] { return stop_; });
    }
  }

  SQLite::Database database_;
  mutable std::mutex mutex_;
  std::condition_variable woken_;
  bool stop_ = false;  // guarded by mutex_
  std::int64_t written_ = 0;
  Clock::duration longest_{};
  std::string failure_;
  std::thread thread_;  // last: starts once the rest is there
};

class BackupBusyDatabase : public BackupScript {
 protected:
  // The identity file grown to a large server's, in one transaction.
  void GrowTheIdentities() const {
    SQLite::Database db((Server() / kIdentities).string(), SQLite::OPEN_READWRITE);
    db.exec(
        fmt::format("CREATE TABLE writes (n INTEGER); CREATE TABLE seen (data BLOB);"
                    "WITH RECURSIVE row(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM row WHERE i < {}) "
                    "INSERT INTO seen SELECT zeroblob({}) FROM row",
                    kLargeRows, kLargeRowBytes));
  }
};

// Three nights in a row beside a writer every 0.1 s: each copy is a whole database (it opens, its
// integrity check passes, it holds every large row and the writes up to one moment of the night),
// the owner's alone, and no write of the server failed for want of the lock.
TEST_F(BackupBusyDatabase, IsCopiedWholeEveryNightWhileTheServerWrites) {
  MakeFullServer();
  GrowTheIdentities();
  Writer writer(Server() / kIdentities);

  for (int night = 1; night <= 3; ++night) {
    SCOPED_TRACE(fmt::format("night {}", night));
    const std::int64_t before = writer.Written();
    const test::ProgramOutcome outcome = RunBackup();
    const std::int64_t after = writer.Written();
    ASSERT_TRUE(outcome.exited) << outcome.output;
    ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
    const fs::path copy = Kept() / kIdentities;
    EXPECT_EQ(ModeOf(copy), "600");
    EXPECT_EQ(ListedDatabases(Kept()).at(Server() / kIdentities), copy);
    SQLite::Database db(copy.string(), SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    EXPECT_EQ(db.execAndGet("SELECT name FROM owner").getString(), kIdentities);
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM seen").getInt(), kLargeRows);
    EXPECT_EQ(
        db.execAndGet("SELECT count(*) FROM seen WHERE length(data) = " + std::to_string(kLargeRowBytes))
            .getInt(),
        kLargeRows);
    // Every write up to one moment of the night, and none after it.
    const std::int64_t copied = db.execAndGet("SELECT count(*) FROM writes").getInt64();
    EXPECT_GE(copied, before);
    EXPECT_LE(copied, after + 1);  // the last write may be committed but not yet counted
    EXPECT_EQ(db.execAndGet("SELECT coalesce(max(n), 0) FROM writes").getInt64(), copied);
    std::cout << fmt::format("night {}: the writer committed {} writes while the backup ran\n", night,
                             after - before);
  }
  writer.Stop();
  const auto longest = std::chrono::duration_cast<std::chrono::milliseconds>(writer.LongestWait());
  std::cout << fmt::format("the writer's longest write took {} ms (its busy time-out is {} ms)\n",
                           longest.count(), sqlite::kBusyTimeout.count());
  RecordProperty("writer_longest_wait_ms", std::to_string(longest.count()));
  EXPECT_EQ(writer.Failure(), "");
}

// Whether a process other than this one has the file open and is asleep, as SQLite's busy handler
// sleeps between its tries of a lock another connection holds.
bool SomeoneWaitsOnLockOf(const fs::path& file) {
  std::error_code error;
  const fs::path wanted = fs::canonical(file, error);
  if (error) return false;
  for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(getpid())) continue;
    bool holds = false;
    std::error_code fds_error;
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", fds_error)) {
      std::error_code link_error;
      if (fs::read_symlink(fd.path(), link_error) == wanted) holds = true;
    }
    if (!holds) continue;
    // The first field of /proc/<pid>/syscall is the call it is blocked in: 35 nanosleep, 230
    // clock_nanosleep (x86-64).
    // Where the kernel does not let us read it, the copy's open of the file is what we have: it
    // tries the lock at once after.
    std::ifstream syscall(process.path() / "syscall");
    long number = -1;
    if (!(syscall >> number) || number == 35 || number == 230) return true;
  }
  return false;
}

// A writer that holds one commit open (a large write, or an owner's shell in a transaction), begun
// before the backup starts and ended only once the copy of that file waits for it: the copy waits,
// within its busy time-out, and holds the commit, instead of failing at once with "database is
// locked".
TEST_F(BackupBusyDatabase, WaitsForACommitHeldOpen) {
  MakeFullServer();
  // The accounts are copied first, so that the commit is held while the copy begins.
  SQLite::Database writer((Server() / kAccounts).string(), SQLite::OPEN_READWRITE);
  writer.exec("CREATE TABLE writes (n INTEGER)");
  writer.exec("BEGIN EXCLUSIVE");
  writer.exec("INSERT INTO writes VALUES (1)");
  std::atomic<bool> ended = false;
  std::thread holder([&] {
    // Held until the backup's copy is seen waiting for it: a copy that does not wait fails at once,
    // and the backup ends with the commit still held.
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(60);
    while (!ended && !SomeoneWaitsOnLockOf(Server() / kAccounts) && Clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    writer.exec("COMMIT");
  });
  const test::ProgramOutcome outcome = RunBackup();
  ended = true;
  holder.join();
  ASSERT_TRUE(outcome.exited) << outcome.output;
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  SQLite::Database copy((Kept() / kAccounts).string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(copy.execAndGet("SELECT count(*) FROM writes").getInt(), 1);
  EXPECT_EQ(copy.execAndGet("SELECT name FROM owner").getString(), kAccounts);
}

}  // namespace
}  // namespace vek::startup_test::backup_script
