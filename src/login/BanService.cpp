#include "login/BanService.h"

#include <chrono>
#include <string>
#include <utility>

#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "chat/CommandService.h"

namespace vek::server {

namespace {

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A missing name, IP hash or hardware-id hash is bound as NULL, which equals no target. :now is
// NULL when any time will do.
constexpr const char* kSelectMatching =
    "SELECT id, type, target, reason, begin_time, end_time, permanent FROM bans "
    "WHERE ((type = :username_type AND target = :username) OR (type = :ip_type AND target = :ip) "
    "OR (type = :hwid_type AND target = :hwid)) "
    "AND (:now IS NULL OR permanent <> 0 OR (begin_time <= :now AND :now <= end_time)) "
    "ORDER BY id";

// The records RemoveBans touches: permanent, or active now and within the bounds (0: no bound).
constexpr const char* kRemovableWhere =
    " WHERE type = :type AND target = :target AND (permanent <> 0 OR "
    "(begin_time <= :now AND :now <= end_time AND begin_time >= :begin_bound "
    "AND (:end_bound = 0 OR end_time <= :end_bound)))";

void BindOptional(SQLite::Statement& statement, const char* name, std::optional<std::string_view> text) {
  if (text) {
    statement.bind(name, std::string(*text));
  } else {
    statement.bind(name);
  }
}

void BindTypes(SQLite::Statement& statement) {
  statement.bind(":username_type", enum_table<BanType>::_to_string(BanType::Username));
  statement.bind(":ip_type", enum_table<BanType>::_to_string(BanType::IPAddress));
  statement.bind(":hwid_type", enum_table<BanType>::_to_string(BanType::HWID));
}

}  // namespace

bool IsActiveBan(const BanRecord& record, std::int64_t now) {
  return record.permanent || (record.begin_time <= now && now <= record.end_time);
}

BanService::BanService(const BansConfig& bans, std::shared_ptr<CommandService> /*commands*/)
    : database_(bans.dbPath, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
  database_.exec(
      "CREATE TABLE IF NOT EXISTS bans ("
      "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, type TEXT NOT NULL, target TEXT NOT NULL, "
      "reason TEXT NOT NULL, begin_time INTEGER NOT NULL, end_time INTEGER NOT NULL, "
      "permanent INTEGER NOT NULL)");
}

std::int32_t BanService::AddBan(BanType type, std::string_view target, std::string_view reason,
                                bool permanent, std::int64_t begin_time, std::int64_t end_time) {
  std::lock_guard lock(mutex_);
  SQLite::Transaction transaction(database_);
  SQLite::Statement insert(database_,
                           "INSERT INTO bans (type, target, reason, begin_time, end_time, permanent) "
                           "VALUES (?, ?, ?, ?, ?, ?)");
  insert.bind(1, enum_table<BanType>::_to_string(type));
  insert.bind(2, std::string(target));
  insert.bind(3, std::string(reason));
  insert.bind(4, begin_time);
  insert.bind(5, end_time);
  insert.bind(6, permanent ? 1 : 0);
  insert.exec();
  const auto id = static_cast<std::int32_t>(database_.getLastInsertRowid());
  transaction.commit();
  return id;
}

std::vector<BanRecord> BanService::SelectMatching(std::optional<std::string_view> username,
                                                  std::optional<std::string_view> ip,
                                                  std::optional<std::string_view> hwid,
                                                  std::optional<std::int64_t> active_at) {
  std::lock_guard lock(mutex_);
  SQLite::Statement select(database_, kSelectMatching);
  BindTypes(select);
  BindOptional(select, ":username", username);
  BindOptional(select, ":ip", ip);
  BindOptional(select, ":hwid", hwid);
  if (active_at) {
    select.bind(":now", *active_at);
  } else {
    select.bind(":now");
  }
  std::vector<BanRecord> records;
  while (select.executeStep()) {
    BanRecord record;
    record.id = select.getColumn(0).getInt();
    record.type = enum_table<BanType>::_from_string(select.getColumn(1).getString());
    record.target = select.getColumn(2).getString();
    record.reason = select.getColumn(3).getString();
    record.begin_time = select.getColumn(4).getInt64();
    record.end_time = select.getColumn(5).getInt64();
    record.permanent = select.getColumn(6).getInt() != 0;
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<BanRecord> BanService::QueryBans(std::optional<std::string_view> username,
                                             std::optional<std::string_view> ip,
                                             std::optional<std::string_view> hwid) {
  return SelectMatching(username, ip, hwid, std::nullopt);
}

std::vector<BanRecord> BanService::GetActiveBans(std::optional<std::string_view> username,
                                                 std::optional<std::string_view> ip,
                                                 std::optional<std::string_view> hwid) {
  return SelectMatching(username, ip, hwid, UnixNow());
}

std::int32_t BanService::RemoveBans(BanType type, std::string_view target, BanRemovalMode mode,
                                    std::int64_t begin_bound, std::int64_t end_bound) {
  std::lock_guard lock(mutex_);
  const std::int64_t now = UnixNow();
  SQLite::Statement change(
      database_,
      std::string(mode == BanRemovalMode::Delete ? "DELETE FROM bans"
                                                 : "UPDATE bans SET end_time = :now - 1, permanent = 0") +
          kRemovableWhere);
  change.bind(":type", enum_table<BanType>::_to_string(type));
  change.bind(":target", std::string(target));
  change.bind(":now", now);
  change.bind(":begin_bound", begin_bound);
  change.bind(":end_bound", end_bound);
  return change.exec();
}

}  // namespace vek::server
