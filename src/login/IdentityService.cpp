#include "login/IdentityService.h"

#include <set>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "core/Sha256Hex.h"
#include "core/sqlite/SyncKeepingRows.h"
#include "login/RelationshipsTable.h"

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

IdentityService::IdentityService(const IdentityConfig& identity) : database_(identity.relationshipDbPath) {
  database_.With(
      [](SQLite::Database& db) { sqlite::SyncKeepingRows(db, RelationshipsTable(), "IdentityService"); });
}

void IdentityService::RecordRelationship(std::string_view username, std::string_view ip,
                                         std::string_view hwid) {
  const std::string name(username);
  const std::string ip_hash = Sha256Hex(ip);
  const std::string hwid_hash = Sha256Hex(hwid);
  database_.With([&](SQLite::Database& db) {
    SQLite::Transaction transaction(db);
    SQLite::Statement find(db, "SELECT 1 FROM relationships WHERE name = ? AND ip = ? AND hwid = ?");
    find.bind(1, name);
    find.bind(2, ip_hash);
    find.bind(3, hwid_hash);
    if (find.executeStep()) return;  // the transaction rolls back, having changed nothing
    SQLite::Statement insert(db, "INSERT INTO relationships (name, ip, hwid) VALUES (?, ?, ?)");
    insert.bind(1, name);
    insert.bind(2, ip_hash);
    insert.bind(3, hwid_hash);
    insert.exec();
    transaction.commit();
  });
}

bool IdentityService::HasSignedInFrom(std::string_view username, std::string_view ip) {
  const std::string ip_hash = Sha256Hex(ip);
  return database_.With([&](SQLite::Database& db) {
    // The address's rows are found by its index; few of them, so the name is compared on those.
    SQLite::Statement find(db, "SELECT 1 FROM relationships WHERE ip = ? AND name = ? COLLATE NOCASE LIMIT 1");
    find.bind(1, ip_hash);
    find.bind(2, std::string(username));
    return find.executeStep();
  });
}

IdentitySet IdentityService::GetIdentitySet(std::string_view username, std::string_view ip,
                                            std::string_view hwid) {
  const std::string ip_hash = Sha256Hex(ip);
  const std::string hwid_hash = Sha256Hex(hwid);
  return database_.With([&](SQLite::Database& db) {
    IdentitySet identity = CollectIdentity(db, Column::Name, username);
    identity.Merge(CollectIdentity(db, Column::Ip, ip_hash));
    identity.Merge(CollectIdentity(db, Column::Hwid, hwid_hash));
    return identity;
  });
}

IdentitySet IdentityService::FindAltsByName(std::string_view username) {
  return FindAlts(Column::Name, username);
}

IdentitySet IdentityService::FindAltsByIp(std::string_view ip_hash) {
  return FindAlts(Column::Ip, ip_hash);
}

IdentitySet IdentityService::FindAltsByHwid(std::string_view hwid_hash) {
  return FindAlts(Column::Hwid, hwid_hash);
}

IdentitySet IdentityService::FindAlts(Column column, std::string_view value) {
  return database_.With([&](SQLite::Database& db) {
    IdentitySet found = CollectIdentity(db, column, value);
    WalkAscending(found.ip_hashes,
                  [&](const std::string& hash) { found.Merge(CollectIdentity(db, Column::Ip, hash)); });
    WalkAscending(found.hwid_hashes,
                  [&](const std::string& hash) { found.Merge(CollectIdentity(db, Column::Hwid, hash)); });
    return found;
  });
}

IdentitySet IdentityService::CollectIdentity(SQLite::Database& db, Column column, std::string_view value) {
  // The column is chosen from fixed texts; only the value comes from outside, bound.
  const char* sql = column == Column::Name ? "SELECT name, ip, hwid FROM relationships WHERE name = ?"
                    : column == Column::Ip ? "SELECT name, ip, hwid FROM relationships WHERE ip = ?"
                                           : "SELECT name, ip, hwid FROM relationships WHERE hwid = ?";
  SQLite::Statement select(db, sql);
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
