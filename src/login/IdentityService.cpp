#include "login/IdentityService.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "core/AsciiCase.h"
#include "core/Sha256Hex.h"
#include "core/sqlite/SyncKeepingRows.h"
#include "core/sqlite/WriteTransaction.h"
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

// The bounds with each first part smaller than its bound, so that a new row past the bound always
// finds an older one to take the place of.
IdentityBounds WithRoomForTheNewRow(IdentityBounds bounds) {
  const auto below = [](std::int64_t first, std::int64_t bound) {
    return std::clamp<std::int64_t>(first, 0, std::max<std::int64_t>(bound - 1, 0));
  };
  bounds.first_of_name = below(bounds.first_of_name, bounds.per_name);
  bounds.first_of_address = below(bounds.first_of_address, bounds.per_address);
  bounds.first_of_hardware_id = below(bounds.first_of_hardware_id, bounds.per_hardware_id);
  bounds.first_in_all = below(bounds.first_in_all, bounds.in_all);
  // Links never take every later row of a name: one at least is left to what it signs in from now.
  bounds.links_of_name = below(bounds.links_of_name, bounds.per_name - bounds.first_of_name);
  return bounds;
}

// Every row: an identity set read for its clear texts reads the table as it is.
constexpr std::int64_t kEveryRow = std::numeric_limits<std::int64_t>::max();

// Steps through one statement's names in ascending order, each name once.
class NameStream {
 public:
  explicit NameStream(SQLite::Statement& statement) : statement_(statement) { Next(); }

  bool Done() const { return done_; }
  const std::string& Current() const { return current_; }

  void Next() {
    while (statement_.executeStep()) {
      const SQLite::Column text = statement_.getColumn(0);
      const std::string_view name(text.getText(), static_cast<std::size_t>(text.getBytes()));
      if (started_ && name == current_) continue;
      current_.assign(name);
      started_ = true;
      return;
    }
    done_ = true;
  }

 private:
  SQLite::Statement& statement_;
  std::string current_;
  bool started_ = false;
  bool done_ = false;
};

}  // namespace

IdentityService::IdentityService(const IdentityConfig& identity, const IdentityBounds& bounds,
                                 std::shared_ptr<spdlog::logger> logger)
    : database_(identity.relationshipDbPath),
      triples_([this](const std::vector<Triple>& triples) { StoreTriples(triples); }),
      bounds_(WithRoomForTheNewRow(bounds)) {
  database_.With([&](SQLite::Database& db) {
    sqlite::SyncKeepingRows(db, RelationshipsTable(), "IdentityService", std::move(logger));
    SQLite::Statement& count = Prepared(db, Query::CountRows);
    count.executeStep();
    stored_rows_ = count.getColumn(0).getInt64();
    count.reset();
    // A file that holds the table's first part already: its oldest rows are that part. Read once,
    // so no store walks the table.
    if (bounds_.first_in_all > 0 && stored_rows_ >= bounds_.first_in_all) {
      SQLite::Statement last_of_first(db, "SELECT id FROM relationships ORDER BY id LIMIT 1 OFFSET ?");
      last_of_first.bind(1, bounds_.first_in_all - 1);
      if (last_of_first.executeStep()) last_of_first_rows_ = last_of_first.getColumn(0).getInt64();
    }
  });
}

const char* IdentityService::TextOf(Query query) {
  switch (query) {
    case Query::FindTriple:
      return "SELECT 1 FROM relationships WHERE name = ? AND ip = ? AND hwid = ?";
    case Query::InsertTriple:
      return "INSERT INTO relationships (name, ip, hwid) VALUES (?, ?, ?)";
    case Query::LastRow:
      return "SELECT IFNULL(MAX(id), 0) FROM relationships";
    case Query::NameRows:
      return "SELECT COUNT(*) FROM relationships WHERE name = ?";
    // In the order of the names, from the index of the pairs, so repeats come together.
    case Query::NamesOfIp:
      return "SELECT name FROM relationships WHERE ip = ? ORDER BY name";
    case Query::NamesOfHwid:
      return "SELECT name FROM relationships WHERE hwid = ? ORDER BY name";
    case Query::AnyNameHeld:
      return "SELECT 1 FROM relationships WHERE name = :target COLLATE NOCASE AND id <= :last AND (name = :name OR ip = :ip OR hwid = :hwid) LIMIT 1";
    // From the few rows of the name, in any letter case; "+" keeps the crowd of an address's rows
    // from being the ones read.
    case Query::SignedInFrom:
      return "SELECT 1 FROM relationships WHERE name = ? COLLATE NOCASE AND +ip = ? LIMIT 1";
    case Query::CountRows:
      return "SELECT COUNT(*) FROM relationships";
    // Past a name's bound, counted for the name in every letter case together as accounts match
    // names, rows after its first few make room, never the newest (the sign-in's own). A row links
    // the name to another name when another name holds its address or machine and no row of the
    // name kept longer (a newer one, or one of the first) holds that address or machine too. Links
    // keep a share of the bound, as machine ids are the client's choice: the oldest links past the
    // share go first, then rows that link the name to no one, then the links within the share, so
    // churned machine ids never unlink an alt and an alt's machine ids never push out where the name
    // signs in from. Within each, oldest first, those whose address another row of the name holds go
    // first (machine ids churned from one address drop only rows of that churn, never the name's last
    // row of an address). The name's few rows are read once from its index in any letter case; each
    // test of another name is a lookup in the index of an address or machine that stops at the first
    // other name, never a walk over a crowded address.
    case Query::DropOldOfName:
      return "WITH own(id, ip, hwid) AS MATERIALIZED ("
             " SELECT id, ip, hwid FROM relationships WHERE name = :value COLLATE NOCASE),"
             " first(last_id) AS (SELECT IFNULL(MAX(id), 0) FROM (SELECT id FROM own ORDER BY id LIMIT :first)),"
             " newest(id) AS (SELECT MAX(id) FROM own),"
             " later(id, is_newest, ip_kept, hwid_kept, ip_shared, hwid_shared) AS ("
             " SELECT r.id, r.id = newest.id,"
             " EXISTS (SELECT 1 FROM own AS o WHERE o.ip = r.ip AND (o.id > r.id OR o.id <= first.last_id)),"
             " EXISTS (SELECT 1 FROM own AS o WHERE o.hwid = r.hwid AND (o.id > r.id OR o.id <= first.last_id)),"
             " EXISTS (SELECT 1 FROM relationships AS o WHERE o.ip = r.ip AND o.name <> :value COLLATE NOCASE),"
             " EXISTS (SELECT 1 FROM relationships AS o WHERE o.hwid = r.hwid AND o.name <> :value COLLATE NOCASE)"
             " FROM own AS r, first, newest"
             " WHERE r.id > first.last_id),"
             " linked(id, is_newest, ip_kept, links) AS ("
             " SELECT id, is_newest, ip_kept, (ip_shared AND NOT ip_kept) OR (hwid_shared AND NOT hwid_kept) FROM later),"
             " candidate(id, is_newest, ip_kept, goes) AS ("
             " SELECT id, is_newest, ip_kept,"
             " CASE WHEN NOT links THEN 1"
             " WHEN ROW_NUMBER() OVER (PARTITION BY links ORDER BY id DESC) > :links THEN 0 ELSE 2 END"
             " FROM linked)"
             " DELETE FROM relationships WHERE id IN ("
             " SELECT id FROM candidate"
             " WHERE NOT is_newest"
             " ORDER BY goes, ip_kept DESC, id"
             " LIMIT MAX(0, (SELECT COUNT(*) FROM own) - :kept))";
    // The rows of an address or hardware id after its first few and beyond its newest, read from the
    // value's own index.
    case Query::DropOldOfIp:
      return "WITH first(last_id) AS ("
             " SELECT IFNULL(MAX(id), 0) FROM (SELECT id FROM relationships WHERE ip = :value ORDER BY id LIMIT :first))"
             " DELETE FROM relationships WHERE id IN ("
             " SELECT id FROM relationships"
             " WHERE ip = :value AND id > (SELECT last_id FROM first)"
             " ORDER BY id DESC"
             " LIMIT -1 OFFSET :kept - :first)";
    case Query::DropOldOfHwid:
      return "WITH first(last_id) AS ("
             " SELECT IFNULL(MAX(id), 0) FROM (SELECT id FROM relationships WHERE hwid = :value ORDER BY id LIMIT :first))"
             " DELETE FROM relationships WHERE id IN ("
             " SELECT id FROM relationships"
             " WHERE hwid = :value AND id > (SELECT last_id FROM first)"
             " ORDER BY id DESC"
             " LIMIT -1 OFFSET :kept - :first)";
    // The oldest rows after the table's first part, from the row ids alone.
    case Query::DropOldest:
      return "DELETE FROM relationships WHERE id IN (SELECT id FROM relationships WHERE id > ? ORDER BY id LIMIT ?)";
    // The rows of one name, address or hardware id stored up to a row.
    case Query::RowsOfName:
      return "SELECT name, ip, hwid FROM relationships WHERE name = ? AND id <= ?";
    case Query::RowsOfIp:
      return "SELECT name, ip, hwid FROM relationships WHERE ip = ? AND id <= ?";
    case Query::RowsOfHwid:
      return "SELECT name, ip, hwid FROM relationships WHERE hwid = ? AND id <= ?";
    case Query::Count:
      break;
  }
  // Count only sizes the cache of prepared statements; no statement is asked for by it.
  throw std::logic_error("No statement text for this query");
}

SQLite::Statement& IdentityService::Prepared(SQLite::Database& db, Query query) {
  auto& slot = prepared_[static_cast<std::size_t>(query)];
  if (!slot) {
    slot.emplace(db, TextOf(query));
  } else {
    slot->reset();
    slot->clearBindings();
  }
  return *slot;
}

void IdentityService::Collect(SQLite::Database& db, Column column, const std::string& value,
                              std::int64_t last_row, IdentitySet& into) {
  // The column is chosen from fixed texts; only the value comes from outside, bound.
  SQLite::Statement& statement = Prepared(db, column == Column::Name ? Query::RowsOfName
                                              : column == Column::Ip ? Query::RowsOfIp
                                                                     : Query::RowsOfHwid);
  statement.bind(1, value);
  statement.bind(2, last_row);
  const std::array<std::set<std::string>*, 3> sets{&into.usernames, &into.ip_hashes, &into.hwid_hashes};
  // The rows of one value mostly repeat the other two columns' values (the many names of one
  // address share its hash): a repeat of the last one is known without a copy or a search, and
  // a value the set holds already costs it no new element.
  std::array<const std::string*, 3> last{};
  while (statement.executeStep()) {
    for (std::size_t i = 0; i < sets.size(); ++i) {
      const SQLite::Column text = statement.getColumn(static_cast<int>(i));
      const std::string_view found(text.getText(), static_cast<std::size_t>(text.getBytes()));
      if (last[i] && *last[i] == found) continue;
      std::string element(found);
      auto at = sets[i]->lower_bound(element);
      if (at == sets[i]->end() || *at != element) at = sets[i]->emplace_hint(at, std::move(element));
      last[i] = &*at;
    }
  }
  statement.reset();
}

void IdentityService::RecordRelationship(std::string_view username, std::string_view ip,
                                         std::string_view hwid) {
  triples_.Write(Triple{std::string(username), Sha256Hex(ip), Sha256Hex(hwid)});
}

void IdentityService::StoreTriples(const std::vector<Triple>& triples) {
  database_.With([&](SQLite::Database& db) {
    // Counted here and kept only once the rows are committed.
    std::int64_t rows = stored_rows_;
    std::int64_t last_of_first = last_of_first_rows_;
    sqlite::WriteTransaction transaction(db);
    for (const Triple& triple : triples) {
      SQLite::Statement& find = Prepared(db, Query::FindTriple);
      find.bind(1, triple.name);
      find.bind(2, triple.ip_hash);
      find.bind(3, triple.hwid_hash);
      const bool stored = find.executeStep();
      find.reset();
      if (stored) continue;
      SQLite::Statement& insert = Prepared(db, Query::InsertTriple);
      insert.bind(1, triple.name);
      insert.bind(2, triple.ip_hash);
      insert.bind(3, triple.hwid_hash);
      insert.exec();
      insert.reset();
      ++rows;
      // The table holds its first part from this row on: the rows up to it stay as they are.
      if (last_of_first == 0 && bounds_.first_in_all > 0 && rows >= bounds_.first_in_all) {
        last_of_first = db.getLastInsertRowid();
      }
      // The new row is the newest of its name, address and hardware id, so no bound makes it go.
      rows -= DropBeyond(db, Query::DropOldOfName, triple.name, bounds_.per_name, bounds_.first_of_name,
                         bounds_.links_of_name);
      rows -=
          DropBeyond(db, Query::DropOldOfIp, triple.ip_hash, bounds_.per_address, bounds_.first_of_address);
      rows -= DropBeyond(db, Query::DropOldOfHwid, triple.hwid_hash, bounds_.per_hardware_id,
                         bounds_.first_of_hardware_id);
      if (rows > bounds_.in_all) {
        SQLite::Statement& oldest = Prepared(db, Query::DropOldest);
        oldest.bind(1, last_of_first);
        oldest.bind(2, rows - bounds_.in_all);
        rows -= oldest.exec();
        oldest.reset();
      }
    }
    transaction.commit();
    stored_rows_ = rows;
    last_of_first_rows_ = last_of_first;
  });
}

std::int64_t IdentityService::DropBeyond(SQLite::Database& db, Query query, const std::string& value,
                                         std::int64_t kept, std::int64_t first,
                                         std::optional<std::int64_t> links) {
  SQLite::Statement& drop = Prepared(db, query);
  drop.bind(":value", value);
  drop.bind(":first", first);
  drop.bind(":kept", kept);
  if (links) drop.bind(":links", *links);
  const std::int64_t dropped = drop.exec();
  drop.reset();
  return dropped;
}

bool IdentityService::HasSignedInFrom(std::string_view username, std::string_view ip) {
  const std::string ip_hash = Sha256Hex(ip);
  return database_.With([&](SQLite::Database& db) {
    SQLite::Statement& find = Prepared(db, Query::SignedInFrom);
    find.bind(1, std::string(username));
    find.bind(2, ip_hash);
    const bool found = find.executeStep();
    find.reset();
    return found;
  });
}

IdentitySet IdentityService::GetIdentitySet(std::string_view username, std::string_view ip,
                                            std::string_view hwid) {
  return ListIdentity(IdentityKey{std::string(username), Sha256Hex(ip), Sha256Hex(hwid), kEveryRow});
}

IdentitySet IdentityService::ListIdentity(const IdentityKey& key) {
  return database_.With([&](SQLite::Database& db) {
    IdentitySet identity;
    Collect(db, Column::Name, key.username, key.last_row, identity);
    Collect(db, Column::Ip, key.ip_hash, key.last_row, identity);
    Collect(db, Column::Hwid, key.hwid_hash, key.last_row, identity);
    return identity;
  });
}

SignInIdentity IdentityService::ReadSignIn(std::string_view username, std::string_view ip,
                                           std::string_view hwid, std::size_t listed_names) {
  SignInIdentity read;
  read.key = IdentityKey{std::string(username), Sha256Hex(ip), Sha256Hex(hwid), 0};
  const IdentityKey& key = read.key;
  database_.With([&](SQLite::Database& db) {
    SQLite::Statement& last = Prepared(db, Query::LastRow);
    last.executeStep();
    read.key.last_row = last.getColumn(0).getInt64();
    last.reset();
    SQLite::Statement& own = Prepared(db, Query::NameRows);
    own.bind(1, key.username);
    own.executeStep();
    const std::int64_t own_rows = own.getColumn(0).getInt64();
    own.reset();

    // The names of the address and of the hardware id, merged in their order: the name's own rows
    // add only the name itself.
    SQLite::Statement& of_ip = Prepared(db, Query::NamesOfIp);
    of_ip.bind(1, key.ip_hash);
    SQLite::Statement& of_hwid = Prepared(db, Query::NamesOfHwid);
    of_hwid.bind(1, key.hwid_hash);
    NameStream ip_names(of_ip);
    NameStream hwid_names(of_hwid);
    bool own_counted = false;
    // Names that differ only in letter case are one account's: counted once, listed in the form
    // that comes first. The two walks are in byte order, where such forms need not be neighbours.
    std::unordered_set<std::string> folded_names;
    const auto take = [&](const std::string& name) {
      if (!folded_names.insert(AsciiLower(name)).second) return;
      ++read.names;
      if (SameIgnoringAsciiCase(name, key.username)) {
        own_counted = true;
      } else if (read.first_other_names.size() < listed_names) {
        read.first_other_names.push_back(name);
      }
    };
    while (!ip_names.Done() || !hwid_names.Done()) {
      if (hwid_names.Done() || (!ip_names.Done() && ip_names.Current() < hwid_names.Current())) {
        take(ip_names.Current());
        ip_names.Next();
      } else if (ip_names.Done() || hwid_names.Current() < ip_names.Current()) {
        take(hwid_names.Current());
        hwid_names.Next();
      } else {
        take(ip_names.Current());
        ip_names.Next();
        hwid_names.Next();
      }
    }
    of_ip.reset();
    of_hwid.reset();
    if (own_rows > 0 && !own_counted) ++read.names;
  });
  return read;
}

bool IdentityService::HoldsNameIgnoringCase(const IdentityKey& key, std::string_view name) {
  return database_.With([&](SQLite::Database& db) {
    SQLite::Statement& held = Prepared(db, Query::AnyNameHeld);
    held.bind(":target", std::string(name));
    held.bind(":last", key.last_row);
    held.bind(":name", key.username);
    held.bind(":ip", key.ip_hash);
    held.bind(":hwid", key.hwid_hash);
    const bool found = held.executeStep();
    held.reset();
    return found;
  });
}

IdentitySet IdentityService::NameRowsIgnoringCase(std::string_view username) {
  return database_.With([&](SQLite::Database& db) {
    // From the name's index in any letter case: a name holds a few rows, an address may hold many.
    SQLite::Statement rows(db, "SELECT name, ip, hwid FROM relationships WHERE name = ? COLLATE NOCASE");
    rows.bind(1, std::string(username));
    IdentitySet found;
    while (rows.executeStep()) {
      found.usernames.insert(rows.getColumn(0).getString());
      found.ip_hashes.insert(rows.getColumn(1).getString());
      found.hwid_hashes.insert(rows.getColumn(2).getString());
    }
    return found;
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
  // Only the rows stored before the walk began, however long it takes; sign-ins store and read
  // theirs between its lookups, each the rows of one name, address or hardware id.
  const std::int64_t last_row = database_.With([&](SQLite::Database& db) {
    SQLite::Statement& last = Prepared(db, Query::LastRow);
    last.executeStep();
    const std::int64_t row = last.getColumn(0).getInt64();
    last.reset();
    return row;
  });
  IdentitySet found;
  const auto collect = [&](Column of, const std::string& hash) {
    database_.With([&](SQLite::Database& db) { Collect(db, of, hash, last_row, found); });
  };
  collect(column, std::string(value));
  // A hash the lookup adds to the set being walked is visited when it sorts after the current one.
  WalkAscending(found.ip_hashes, [&](const std::string& hash) { collect(Column::Ip, hash); });
  WalkAscending(found.hwid_hashes, [&](const std::string& hash) { collect(Column::Hwid, hash); });
  return found;
}

}  // namespace vek::server
