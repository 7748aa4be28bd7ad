#include "login/IdentityService.h"

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <SQLiteCpp/Column.h>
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

// The lookups of one caller, each statement prepared on its first use and run again for every
// value after, so a search that visits many hashes prepares three statements, not one a hash.
class IdentityService::Lookups {
 public:
  explicit Lookups(SQLite::Database& db) : db_(db) {}

  // Adds the names and hashes of every row whose column equals the value.
  void Collect(Column column, std::string_view value, IdentitySet& into) {
    auto& statement = statements_[static_cast<std::size_t>(column)];
    // The column is chosen from fixed texts; only the value comes from outside, bound.
    if (!statement) {
      statement.emplace(db_, column == Column::Name ? "SELECT name, ip, hwid FROM relationships WHERE name = ?"
                             : column == Column::Ip ? "SELECT name, ip, hwid FROM relationships WHERE ip = ?"
                                                    : "SELECT name, ip, hwid FROM relationships WHERE hwid = ?");
    }
    statement->bind(1, std::string(value));
    const std::array<std::set<std::string>*, 3> sets{&into.usernames, &into.ip_hashes, &into.hwid_hashes};
    // The rows of one value mostly repeat the other two columns' values (the many names of one
    // address share its hash): a repeat of the last one is known without a copy or a search, and
    // a value the set holds already costs it no new element.
    std::array<const std::string*, 3> last{};
    while (statement->executeStep()) {
      for (std::size_t i = 0; i < sets.size(); ++i) {
        const SQLite::Column text = statement->getColumn(static_cast<int>(i));
        const std::string_view found(text.getText(), static_cast<std::size_t>(text.getBytes()));
        if (last[i] && *last[i] == found) continue;
        std::string value(found);
        auto at = sets[i]->lower_bound(value);
        if (at == sets[i]->end() || *at != value) at = sets[i]->emplace_hint(at, std::move(value));
        last[i] = &*at;
      }
    }
    statement->reset();
  }

 private:
  SQLite::Database& db_;
  std::array<std::optional<SQLite::Statement>, 3> statements_;
};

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
    Lookups lookups(db);
    IdentitySet identity;
    lookups.Collect(Column::Name, username, identity);
    lookups.Collect(Column::Ip, ip_hash, identity);
    lookups.Collect(Column::Hwid, hwid_hash, identity);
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
    Lookups lookups(db);
    IdentitySet found;
    lookups.Collect(column, value, found);
    // A hash the lookup adds to the set being walked is visited when it sorts after the current one.
    WalkAscending(found.ip_hashes, [&](const std::string& hash) { lookups.Collect(Column::Ip, hash, found); });
    WalkAscending(found.hwid_hashes, [&](const std::string& hash) { lookups.Collect(Column::Hwid, hash, found); });
    return found;
  });
}

}  // namespace vek::server
