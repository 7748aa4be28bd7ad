#include "login/IdentityService.h"

#include <set>
#include <string>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "core/Sha256Hex.h"

namespace vek::server {

namespace {

// Visits the set's hashes in ascending order, also those that the visits add after the current
// one; a hash added before the current one is not visited.
template <class Visit>
void WalkAscending(const std::set<std::string>& hashes, Visit visit) {
  for (auto next = hashes.begin(); next != hashes.end();) {
    const std::string hash = *next;
    visit(hash);
    next = hashes.upper_bound(hash);
  }
}

}  // namespace

IdentityService::IdentityService(const IdentityConfig& identity)
    : database_(identity.relationshipDbPath, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
  SQLite::Transaction transaction(database_);
  database_.exec(
      "CREATE TABLE IF NOT EXISTS relationships (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
      "name TEXT NOT NULL, ip TEXT NOT NULL, hwid TEXT NOT NULL)");
  transaction.commit();
}

void IdentityService::RecordRelationship(std::string_view username, std::string_view ip,
                                         std::string_view hwid) {
  const std::string ip_hash = Sha256Hex(ip);
  const std::string hwid_hash = Sha256Hex(hwid);
  std::lock_guard lock(mutex_);
  SQLite::Transaction transaction(database_);
  SQLite::Statement find(database_, "SELECT 1 FROM relationships WHERE name = ? AND ip = ? AND hwid = ?");
  find.bind(1, std::string(username));
  find.bind(2, ip_hash);
  find.bind(3, hwid_hash);
  if (find.executeStep()) return;  // the transaction rolls back, having changed nothing
  SQLite::Statement insert(database_, "INSERT INTO relationships (name, ip, hwid) VALUES (?, ?, ?)");
  insert.bind(1, std::string(username));
  insert.bind(2, ip_hash);
  insert.bind(3, hwid_hash);
  insert.exec();
  transaction.commit();
}

IdentitySet IdentityService::GetIdentitySet(std::string_view username, std::string_view ip,
                                            std::string_view hwid) {
  const std::string ip_hash = Sha256Hex(ip);
  const std::string hwid_hash = Sha256Hex(hwid);
  std::lock_guard lock(mutex_);
  IdentitySet identity = CollectIdentity(Column::Name, username);
  identity.Merge(CollectIdentity(Column::Ip, ip_hash));
  identity.Merge(CollectIdentity(Column::Hwid, hwid_hash));
  return identity;
}

IdentitySet IdentityService::FindAltsByName(std::string_view username) {
  std::lock_guard lock(mutex_);
  return WalkFrom(CollectIdentity(Column::Name, username));
}

IdentitySet IdentityService::FindAltsByIp(std::string_view ip_hash) {
  std::lock_guard lock(mutex_);
  return WalkFrom(CollectIdentity(Column::Ip, ip_hash));
}

IdentitySet IdentityService::FindAltsByHwid(std::string_view hwid_hash) {
  std::lock_guard lock(mutex_);
  return WalkFrom(CollectIdentity(Column::Hwid, hwid_hash));
}

IdentitySet IdentityService::WalkFrom(IdentitySet found) {
  WalkAscending(found.ip_hashes,
                [&](const std::string& hash) { found.Merge(CollectIdentity(Column::Ip, hash)); });
  WalkAscending(found.hwid_hashes,
                [&](const std::string& hash) { found.Merge(CollectIdentity(Column::Hwid, hash)); });
  return found;
}

IdentitySet IdentityService::CollectIdentity(Column column, std::string_view value) {
  // The column is chosen from fixed texts; only the value comes from outside, bound.
  const char* sql = column == Column::Name ? "SELECT name, ip, hwid FROM relationships WHERE name = ?"
                    : column == Column::Ip ? "SELECT name, ip, hwid FROM relationships WHERE ip = ?"
                                           : "SELECT name, ip, hwid FROM relationships WHERE hwid = ?";
  SQLite::Statement select(database_, sql);
  select.bind(1, std::string(value));
  IdentitySet identity;
  while (select.executeStep()) {
    identity.usernames.insert(select.getColumn(0).getString());
    identity.ip_hashes.insert(select.getColumn(1).getString());
    identity.hwid_hashes.insert(select.getColumn(2).getString());
  }
  return identity;
}

}  // namespace vek::server
