#include "login/BanService.h"

#include <algorithm>
#include <array>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include <SQLiteCpp/Statement.h>

#include "core/components/ChatMuteStateComponent.h"
#include "core/sqlite/SyncKeepingRows.h"
#include "core/sqlite/WriteTransaction.h"
#include "login/BansTable.h"
#include "login/LoginLimits.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

constexpr const char* kColumns =
    "SELECT id, type, target, reason, begin_time, end_time, permanent FROM bans ";

// A missing name, IP hash or hardware-id hash is bound as NULL, which equals no target; chat
// mutes are of none of the three types, so they never match.
const std::string kSelectMatching =
    std::string(kColumns) +
    "WHERE (type = :username_type AND target = :username) OR (type = :ip_type AND target = :ip) OR (type = :hwid_type AND target = :hwid) ORDER BY id";
const std::string kSelectOfType = std::string(kColumns) + "WHERE type = ? AND target = ? ORDER BY id";
const std::string kSelectAll = std::string(kColumns) + "ORDER BY id";

// The records of one target, for an identity's elements looked up one by one.
const std::string kSelectOfTarget = std::string(kColumns) + "WHERE target = :target AND type = :type";
// The same for a name matched as accounts are, in any letter case, from the index in that case.
const std::string kSelectOfTargetIgnoringCase =
    std::string(kColumns) + "WHERE target = :target COLLATE NOCASE AND type = :type";
// The records of the three kinds that concern an identity, for one pass over the table.
const std::string kSelectOfSignInKinds =
    std::string(kColumns) + "WHERE type IN (:username_type, :ip_type, :hwid_type)";
// Appended to either when only the records active at :now count.
constexpr const char* kActiveAtNow = " AND (permanent <> 0 OR (begin_time <= :now AND :now <= end_time))";
// A lookup in the target index costs about what reading this many rows in a pass over the table
// does: an identity is matched by whichever of the two reads less, so neither a crowded address
// nor a long ban list makes every sign-in pay for the other.
constexpr std::int64_t kRowsPerLookup = 8;

constexpr const char* kInsert =
    "INSERT INTO bans (type, target, reason, begin_time, end_time, permanent) VALUES (?, ?, ?, ?, ?, ?)";

// The records RemoveBans touches: permanent, or active now and within the bounds (0: no bound).
constexpr const char* kRemovableWhere =
    " WHERE type = :type AND target = :target AND (permanent <> 0 OR (begin_time <= :now AND :now <= end_time AND begin_time >= :begin_bound AND (:end_bound = 0 OR end_time <= :end_bound)))";

std::string TypeName(BanType type) {
  return std::string(enum_table<BanType>::_to_string(type));
}

void BindOptional(SQLite::Statement& statement, const char* name, std::optional<std::string_view> text) {
  if (text) {
    statement.bind(name, std::string(*text));
  } else {
    statement.bind(name);
  }
}

BanRecord ReadRecord(SQLite::Statement& select) {
  BanRecord record;
  record.id = select.getColumn(0).getInt();
  record.type = enum_table<BanType>::_from_string(select.getColumn(1).getString());
  record.target = select.getColumn(2).getString();
  record.reason = select.getColumn(3).getString();
  record.begin_time = select.getColumn(4).getInt64();
  record.end_time = select.getColumn(5).getInt64();
  record.permanent = select.getColumn(6).getInt() != 0;
  return record;
}

std::vector<BanRecord> ActiveOnly(std::vector<BanRecord> records, std::int64_t now) {
  std::erase_if(records, [now](const BanRecord& record) { return !IsActiveBan(record, now); });
  return records;
}

}  // namespace

bool IsActiveBan(const BanRecord& record, std::int64_t now) {
  return record.permanent || (record.begin_time <= now && now <= record.end_time);
}

BanService::BanService(const BansConfig& bans, std::shared_ptr<const Clock> clock,
                       std::shared_ptr<spdlog::logger> logger)
    : clock_(std::move(clock)), database_(bans.dbPath) {
  database_.With([&](SQLite::Database& db) {
    sqlite::SyncKeepingRows(db, BansTable(), "BanService", std::move(logger));
  });
}

std::int64_t BanService::UnixNow() const {
  return clock_->WallTicks() / kTicksPerSecond;
}

std::int32_t BanService::AddBan(BanType type, std::string_view target, std::string_view reason,
                                bool permanent, std::int64_t begin_time, std::int64_t end_time) {
  return database_.With([&](SQLite::Database& db) {
    // Rolled back by its destructor when the insert throws, so a failed insert leaves nothing open.
    sqlite::WriteTransaction transaction(db);
    SQLite::Statement insert(db, kInsert);
    insert.bind(1, TypeName(type));
    insert.bind(2, std::string(target));
    insert.bind(3, std::string(reason));
    insert.bind(4, begin_time);
    insert.bind(5, end_time);
    insert.bind(6, permanent ? 1 : 0);
    insert.exec();
    const auto id = static_cast<std::int32_t>(db.getLastInsertRowid());
    transaction.commit();
    if (type != BanType::ChatMute) ++writes_;
    return id;
  });
}

template <class Bind>
std::vector<BanRecord> BanService::Select(const char* sql, Bind bind) {
  return database_.With([&](SQLite::Database& db) {
    SQLite::Statement select(db, sql);
    bind(select);
    std::vector<BanRecord> records;
    while (select.executeStep()) records.push_back(ReadRecord(select));
    return records;
  });
}

std::vector<BanRecord> BanService::QueryBans(std::optional<std::string_view> username,
                                             std::optional<std::string_view> ip,
                                             std::optional<std::string_view> hwid) {
  return Select(kSelectMatching.c_str(), [&](SQLite::Statement& select) {
    select.bind(":username_type", TypeName(BanType::Username));
    select.bind(":ip_type", TypeName(BanType::IPAddress));
    select.bind(":hwid_type", TypeName(BanType::HWID));
    BindOptional(select, ":username", username);
    BindOptional(select, ":ip", ip);
    BindOptional(select, ":hwid", hwid);
  });
}

std::vector<BanRecord> BanService::GetActiveBans(std::optional<std::string_view> username,
                                                 std::optional<std::string_view> ip,
                                                 std::optional<std::string_view> hwid) {
  const std::int64_t now = UnixNow();
  return ActiveOnly(QueryBans(username, ip, hwid), now);
}

std::vector<BanRecord> BanService::QueryBansOfType(BanType type, std::string_view target) {
  return Select(kSelectOfType.c_str(), [&](SQLite::Statement& select) {
    select.bind(1, TypeName(type));
    select.bind(2, std::string(target));
  });
}

std::vector<BanRecord> BanService::GetActiveBansOfType(BanType type, std::string_view target) {
  const std::int64_t now = UnixNow();
  return ActiveOnly(QueryBansOfType(type, target), now);
}

void BanService::ApplyChatMutes(rivo::DualConnection& connection, std::string_view username) {
  std::lock_guard lock(mutes_mutex_);
  connection.AddComponent<components::ChatMuteStateComponent>(
      GetActiveBansOfType(BanType::ChatMute, username));
}

std::vector<BanRecord> BanService::GetAllBans() {
  return Select(kSelectAll.c_str(), [](SQLite::Statement&) {});
}

namespace {

// The kinds of record an identity's elements are the targets of, in the order their records come.
constexpr std::array<BanType, 3> kIdentityKinds{BanType::Username, BanType::IPAddress, BanType::HWID};

const std::set<std::string>& ElementsOfKind(const IdentitySet& identity, BanType kind) {
  if (kind == BanType::Username) return identity.usernames;
  if (kind == BanType::IPAddress) return identity.ip_hashes;
  return identity.hwid_hashes;
}

std::set<std::string>& ElementsOfKind(IdentitySet& identity, BanType kind) {
  return const_cast<std::set<std::string>&>(ElementsOfKind(std::as_const(identity), kind));
}

// One element of an identity: the kind of record it is the target of, and the target.
using Element = std::pair<BanType, const std::string*>;

// Every element of the set, in the order their records are written and lifted: those that are also
// first's before the others, each part in that order.
std::vector<Element> ElementsOf(const IdentitySet& identity, const IdentitySet& first = {}) {
  std::vector<Element> elements;
  elements.reserve(identity.usernames.size() + identity.ip_hashes.size() + identity.hwid_hashes.size());
  for (const bool firsts : {true, false}) {
    for (const BanType kind : kIdentityKinds) {
      const std::set<std::string>& of_first = ElementsOfKind(first, kind);
      for (const std::string& target : ElementsOfKind(identity, kind)) {
        if (of_first.contains(target) == firsts) elements.emplace_back(kind, &target);
      }
    }
  }
  return elements;
}

}  // namespace

std::vector<BanRecord> BanService::ForIdentity(const IdentitySet& identity, std::optional<std::int64_t> now) {
  const auto elements = static_cast<std::int64_t>(identity.usernames.size() + identity.ip_hashes.size() +
                                                  identity.hwid_hashes.size());
  if (elements == 0) return {};
  const std::string when = now ? kActiveAtNow : "";
  // The largest id bounds the rows a pass reads, in a single step down the table's tree.
  const std::int64_t rows = database_.With(
      [](SQLite::Database& db) { return db.execAndGet("SELECT IFNULL(MAX(id), 0) FROM bans").getInt64(); });
  if (rows >= elements * kRowsPerLookup) {
    return database_.With([&](SQLite::Database& db) {
      std::vector<BanRecord> records;
      SQLite::Statement select(db, kSelectOfTarget + when + " ORDER BY id");
      if (now) select.bind(":now", *now);
      for (const BanType kind : kIdentityKinds) {
        select.bind(":type", TypeName(kind));
        for (const std::string& target : ElementsOfKind(identity, kind)) {
          select.bind(":target", target);
          while (select.executeStep()) records.push_back(ReadRecord(select));
          select.reset();
        }
      }
      return records;
    });
  }
  std::vector<BanRecord> candidates = database_.With([&](SQLite::Database& db) {
    std::vector<BanRecord> read;
    SQLite::Statement select(db, kSelectOfSignInKinds + when);
    select.bind(":username_type", TypeName(BanType::Username));
    select.bind(":ip_type", TypeName(BanType::IPAddress));
    select.bind(":hwid_type", TypeName(BanType::HWID));
    if (now) select.bind(":now", *now);
    while (select.executeStep()) read.push_back(ReadRecord(select));
    return read;
  });
  std::erase_if(candidates, [&](const BanRecord& record) {
    return !ElementsOfKind(identity, record.type).contains(record.target);
  });
  // The order of the lookups: by kind, then by element (the set's order), then table order.
  const auto kind_order = [](BanType kind) {
    return std::find(kIdentityKinds.begin(), kIdentityKinds.end(), kind) - kIdentityKinds.begin();
  };
  std::sort(candidates.begin(), candidates.end(), [&](const BanRecord& a, const BanRecord& b) {
    return std::make_tuple(kind_order(a.type), std::cref(a.target), a.id) <
           std::make_tuple(kind_order(b.type), std::cref(b.target), b.id);
  });
  return candidates;
}

std::vector<BanRecord> BanService::GetActiveBansForSignIn(const BanReach& reach) {
  const std::int64_t now = UnixNow();
  return database_.With([&](SQLite::Database& db) {
    std::vector<BanRecord> records;
    // The name as accounts match it, in any letter case; its forms in their order, each in table order.
    SQLite::Statement names(db, kSelectOfTargetIgnoringCase + kActiveAtNow + " ORDER BY target, id");
    names.bind(":type", TypeName(BanType::Username));
    names.bind(":target", reach.name);
    names.bind(":now", now);
    while (names.executeStep()) records.push_back(ReadRecord(names));
    SQLite::Statement select(db, kSelectOfTarget + kActiveAtNow + " ORDER BY id");
    select.bind(":now", now);
    for (const BanType kind : {BanType::IPAddress, BanType::HWID}) {
      select.bind(":type", TypeName(kind));
      for (const std::string& target : kind == BanType::IPAddress ? reach.ip_hashes : reach.hwid_hashes) {
        select.bind(":target", target);
        while (select.executeStep()) records.push_back(ReadRecord(select));
        select.reset();
      }
    }
    return records;
  });
}

std::vector<BanRecord> BanService::GetActiveBansForIdentity(const IdentitySet& identity) {
  return ForIdentity(identity, UnixNow());
}

std::vector<BanRecord> BanService::GetBansForIdentity(const IdentitySet& identity) {
  return ForIdentity(identity, std::nullopt);
}

std::int32_t BanService::BanIdentity(const IdentitySet& identity, std::string_view reason, bool permanent,
                                     std::int64_t begin_time, std::int64_t end_time) {
  return BanIdentity(identity, IdentitySet{}, reason, permanent, begin_time, end_time);
}

std::int32_t BanService::BanIdentity(const IdentitySet& identity, const IdentitySet& first,
                                     std::string_view reason, bool permanent, std::int64_t begin_time,
                                     std::int64_t end_time) {
  const std::vector<Element> records = ElementsOf(identity, first);
  // A name's own rows are few (the identity store bounds them), so the first transaction holds them
  // all however many bystanders follow.
  const auto leading =
      static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [&](const Element& element) {
        return ElementsOfKind(first, element.first).contains(*element.second);
      }));
  const std::size_t first_transaction = std::max(kBanRecordsPerTransaction, leading);
  const std::string reason_text(reason);
  std::size_t written = 0;
  // The first transaction is written whenever it comes; a stop that comes later ends the ban
  // between two of them, so it waits for one at most.
  while (written < records.size() && (written == 0 || !stopping_)) {
    const std::size_t end =
        std::min(records.size(), written + (written == 0 ? first_transaction : kBanRecordsPerTransaction));
    database_.With([&](SQLite::Database& db) {
      sqlite::WriteTransaction transaction(db);
      SQLite::Statement insert(db, kInsert);
      for (std::size_t i = written; i < end; ++i) {
        insert.bind(1, TypeName(records[i].first));
        insert.bind(2, *records[i].second);
        insert.bind(3, reason_text);
        insert.bind(4, begin_time);
        insert.bind(5, end_time);
        insert.bind(6, permanent ? 1 : 0);
        insert.exec();
        insert.reset();
      }
      transaction.commit();
      ++writes_;
    });
    written = end;
  }
  return static_cast<std::int32_t>(written);
}

namespace {

// The statement that lifts the qualifying records of one type and target.
std::string RemovalStatement(BanRemovalMode mode) {
  return std::string(mode == BanRemovalMode::Delete ? "DELETE FROM bans"
                                                    : "UPDATE bans SET end_time = :now - 1, permanent = 0") +
         kRemovableWhere;
}

}  // namespace

std::int32_t BanService::RemoveBans(BanType type, std::string_view target, BanRemovalMode mode,
                                    std::int64_t begin_bound, std::int64_t end_bound) {
  return database_.With([&](SQLite::Database& db) {
    const std::int64_t now = UnixNow();
    // One statement: SQLite applies it to every qualifying row or to none. In a transaction of its
    // own all the same, so that it waits for another writer as every write does.
    sqlite::WriteTransaction transaction(db);
    SQLite::Statement change(db, RemovalStatement(mode));
    change.bind(":type", TypeName(type));
    change.bind(":target", std::string(target));
    change.bind(":now", now);
    change.bind(":begin_bound", begin_bound);
    change.bind(":end_bound", end_bound);
    const int changed = change.exec();
    transaction.commit();
    return changed;
  });
}

std::int32_t BanService::UnbanIdentity(const IdentitySet& identity, BanRemovalMode mode,
                                       std::int64_t begin_bound, std::int64_t end_bound,
                                       IdentitySet* lifted) {
  const std::vector<Element> targets = ElementsOf(identity);
  // Each commit costs a sync to the disk: an identity of a crowded address, lifted one commit a
  // record, would take minutes and hold the stop as long. A few records a transaction, as a ban's.
  const std::int64_t now = UnixNow();
  std::int32_t removed = 0;
  for (std::size_t done = 0; done < targets.size();) {
    const std::size_t end = std::min(targets.size(), done + kBanRecordsPerTransaction);
    database_.With([&](SQLite::Database& db) {
      sqlite::WriteTransaction transaction(db);
      SQLite::Statement change(db, RemovalStatement(mode));
      change.bind(":now", now);
      change.bind(":begin_bound", begin_bound);
      change.bind(":end_bound", end_bound);
      for (std::size_t i = done; i < end; ++i) {
        change.bind(":type", TypeName(targets[i].first));
        change.bind(":target", *targets[i].second);
        const int count = change.exec();
        removed += count;
        if (count > 0 && lifted != nullptr)
          ElementsOfKind(*lifted, targets[i].first).insert(*targets[i].second);
        change.reset();
      }
      transaction.commit();
    });
    done = end;
  }
  return removed;
}

}  // namespace vek::server
