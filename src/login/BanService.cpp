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

std::vector<BanRecord> ActiveOnly(std::vector<BanRecord> records, std::int64_t now) {
  std::erase_if(records, [now](const BanRecord& r) { return !IsActiveBan(r, now); });
  return records;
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

std::vector<BanRecord> BanService::ReadAll() {
  std::vector<BanRecord> records;
  SQLite::Statement select(database_,
                           "SELECT id, type, target, reason, begin_time, end_time, permanent FROM bans "
                           "ORDER BY id");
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
  std::lock_guard lock(mutex_);
  std::vector<BanRecord> records = ReadAll();
  std::erase_if(records, [&](const BanRecord& r) {
    const bool matches = (username && r.type == BanType::Username && r.target == *username) ||
                         (ip && r.type == BanType::IPAddress && r.target == *ip) ||
                         (hwid && r.type == BanType::HWID && r.target == *hwid);
    return !matches;
  });
  return records;
}

std::vector<BanRecord> BanService::GetActiveBans(std::optional<std::string_view> username,
                                                 std::optional<std::string_view> ip,
                                                 std::optional<std::string_view> hwid) {
  const std::int64_t now = UnixNow();
  return ActiveOnly(QueryBans(username, ip, hwid), now);
}

std::int32_t BanService::RemoveBans(BanType type, std::string_view target, BanRemovalMode mode,
                                    std::int64_t begin_bound, std::int64_t end_bound) {
  std::lock_guard lock(mutex_);
  SQLite::Transaction transaction(database_);
  const std::int64_t now = UnixNow();
  std::int32_t count = 0;
  for (const BanRecord& record : ReadAll()) {
    if (record.type != type || record.target != target) continue;
    const bool qualifies =
        record.permanent || (IsActiveBan(record, now) && record.begin_time >= begin_bound &&
                             (end_bound == 0 || record.end_time <= end_bound));
    if (!qualifies) continue;
    if (mode == BanRemovalMode::Delete) {
      SQLite::Statement remove(database_, "DELETE FROM bans WHERE id = ?");
      remove.bind(1, record.id);
      remove.exec();
    } else {
      SQLite::Statement expire(database_, "UPDATE bans SET end_time = ?, permanent = 0 WHERE id = ?");
      expire.bind(1, now - 1);
      expire.bind(2, record.id);
      expire.exec();
    }
    ++count;
  }
  transaction.commit();
  return count;
}

}  // namespace vek::server
