#pragma once
// A transaction that writes takes the file's write lock as it begins. One that reads first and
// asks for the lock only at its first write gets "database is locked" at once when another process
// (a second server sharing the file, the accounts tool) writes meanwhile: SQLite never waits there,
// as two such readers could wait for each other for good. Taken at the start, the lock is waited
// for like any other, up to the connection's busy time-out.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

namespace vek::sqlite {

class WriteTransaction : public SQLite::Transaction {
 public:
  explicit WriteTransaction(SQLite::Database& database)
      : SQLite::Transaction(database, SQLite::TransactionBehavior::IMMEDIATE) {}
};

}  // namespace vek::sqlite
