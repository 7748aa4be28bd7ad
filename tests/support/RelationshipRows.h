#pragma once
// Identity rows written straight into a relationships file, as thousands of earlier sign-ins would
// have left them, in one transaction: a crowded carrier address costs a test a moment, not a crowd.
#include <memory>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <filesystem>

namespace vek::test {

class RelationshipRows {
 public:
  // Opens the file, making it and its table first when it is not there yet.
  explicit RelationshipRows(const std::filesystem::path& file);

  // One row; the address and machine id are the clear texts, stored hashed as sign-ins store them.
  void Add(const std::string& name, const std::string& ip, const std::string& hwid);
  // Writes every row added.
  void Commit();

 private:
  std::unique_ptr<SQLite::Database> database_;
  std::unique_ptr<SQLite::Transaction> transaction_;
  std::unique_ptr<SQLite::Statement> insert_;
};

}  // namespace vek::test
