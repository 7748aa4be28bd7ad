#pragma once
// A transaction that writes takes the file's write lock as it begins. One that reads first and
// asks for the lock only at its first write gets "database is locked" at once when another process
// (a second server sharing the file, the accounts tool) writes meanwhile: SQLite never waits there,
// as two such readers could wait for each other for good. Taken at the start, the lock is waited
// for like any other, up to the connection's busy time-out.
#include <cstdint>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

namespace vek::sqlite {

class WriteTransaction : public SQLite::Transaction {
 public:
  explicit WriteTransaction(SQLite::Database& database)
      : SQLite::Transaction(database, SQLite::TransactionBehavior::IMMEDIATE) {}

  // Counted once the commit has succeeded, on the committing thread.
  void commit();

  // How many write transactions this thread has committed: a task that reads it before and after
  // its work knows whether a failure midway left something of it written.
  static std::uint64_t CommittedOnThisThread();
};

}  // namespace vek::sqlite
