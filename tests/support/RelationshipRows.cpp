#include "support/RelationshipRows.h"

#include "core/Sha256Hex.h"
#include "core/config/IdentityConfig.h"
#include "login/IdentityService.h"

namespace vek::test {

RelationshipRows::RelationshipRows(const std::filesystem::path& file) {
  // The store lays out its own table, so the rows land in the columns a server reads.
  { server::IdentityService create(server::IdentityConfig{file.string()}); }
  database_ = std::make_unique<SQLite::Database>(file.string(), SQLite::OPEN_READWRITE);
  transaction_ = std::make_unique<SQLite::Transaction>(*database_);
  insert_ = std::make_unique<SQLite::Statement>(
      *database_, "INSERT INTO relationships (name, ip, hwid) VALUES (?, ?, ?)");
}

void RelationshipRows::Add(const std::string& name, const std::string& ip, const std::string& hwid) {
  insert_->bind(1, name);
  insert_->bind(2, vek::Sha256Hex(ip));
  insert_->bind(3, vek::Sha256Hex(hwid));
  insert_->exec();
  insert_->reset();
}

void RelationshipRows::Commit() {
  insert_.reset();
  transaction_->commit();
}

}  // namespace vek::test
