/*
 * Keeps one best speed per holder and trap in a SQLite records table, filed under the id that
 * SpeedtrapId computes. The constructor opens the storage and syncs the table's schema.
 * SubmitRecord reads the holder's current best and replaces it inside one write transaction; for a
 * holder new to the trap it then calls MakeRoom to trim the trap to its bound. GetTrapRecords
 * reads a trap's rows, fastest first. Every use of the database goes through database_.With.
 */
#include "world/SpeedtrapManager.h"

#include <cmath>

#include <SQLiteCpp/Statement.h>

#include "core/sqlite/SchemaSync.h"
#include "core/sqlite/TableModel.h"
#include "core/sqlite/WriteTransaction.h"

namespace vek::server {

namespace {

// Built once, on first use, and shared by every manager.
const sqlite::TableModel& RecordsTable() {
  static const sqlite::TableModel table{
      "records",
      {{"id", "INTEGER", true, std::nullopt, true, false},
       {"trap_id", "INTEGER", true, std::nullopt, false, false},
       {"holder", "TEXT", true, std::nullopt, false, false},
       {"speed_mps", "REAL", true, std::nullopt, false, false}},
      // Every query looks a trap up, a submission a trap's holder;
      // the leaderboard reads a full trap's fastest few, not all.
      {{"records_trap_holder", {"trap_id", "holder"}}, {"records_trap_speed", {"trap_id", "speed_mps"}}}};
  return table;
}

std::string StoragePath(const SpeedtrapsConfig& config) {
  // An empty path stores the records in memory, so they last only as long as this database stays
  // open.
  return config.dbPath.empty() ? std::string(":memory:") : config.dbPath;
}

}  // namespace

SpeedtrapManager::SpeedtrapManager(const SpeedtrapsConfig& speedtraps, std::size_t max_records_per_trap)
    : triggers_(BuiltinSpeedtraps()),
      max_records_per_trap_(static_cast<std::int64_t>(max_records_per_trap)),
      database_(StoragePath(speedtraps)) {
  // Brings the table in line with RecordsTable before any submission or query can use it.
  database_.With([](SQLite::Database& db) { sqlite::SyncSchema(db, RecordsTable()); });
}

const SpeedtrapTrigger* SpeedtrapManager::GetTrigger(std::uint32_t index) const {
  return index < triggers_.size() ? &triggers_[index] : nullptr;
}

void SpeedtrapManager::SubmitRecord(std::uint32_t trap_id, const std::string& holder, float speed) {
  // NaN and infinities are dropped before the database is touched; a NaN would pass the
  // slower-speed test below, because every comparison with it is false.
  if (!std::isfinite(speed)) return;
  database_.With([&](SQLite::Database& db) {
    sqlite::WriteTransaction transaction(db);
    SQLite::Statement best(
        db, R"(SELECT MAX("speed_mps"), COUNT(*) FROM "records" WHERE "trap_id" = ? AND "holder" = ?)");
    best.bind(1, static_cast<std::int64_t>(trap_id));
    best.bind(2, holder);
    best.executeStep();
    // COUNT decides whether the holder has a row at all; with no row, MAX is NULL and is never
    // read.
    const bool held = best.getColumn(1).getInt64() > 0;
    // Only a strictly slower speed leaves the rows alone, returning before the commit. With a best
    // of 50.0, a speed of 49.9 changes nothing, while 50.0 rewrites the row.
    if (held && best.getColumn(0).getDouble() > speed) return;

    // Deleting and then inserting, instead of updating, leaves the holder exactly one row even if
    // several were stored.
    SQLite::Statement remove(db, R"(DELETE FROM "records" WHERE "trap_id" = ? AND "holder" = ?)");
    remove.bind(1, static_cast<std::int64_t>(trap_id));
    remove.bind(2, holder);
    remove.exec();
    SQLite::Statement insert(db,
                             R"(INSERT INTO "records" ("trap_id", "holder", "speed_mps") VALUES (?, ?, ?))");
    insert.bind(1, static_cast<std::int64_t>(trap_id));
    insert.bind(2, holder);
    insert.bind(3, static_cast<double>(speed));
    insert.exec();
    // Only a holder new to the trap adds a row.
    if (!held) MakeRoom(db, trap_id);
    transaction.commit();
  });
}

void SpeedtrapManager::MakeRoom(SQLite::Database& db, std::uint32_t trap_id) {
  SQLite::Statement count(db, R"(SELECT COUNT(*) FROM "records" WHERE "trap_id" = ?)");
  count.bind(1, static_cast<std::int64_t>(trap_id));
  count.executeStep();
  // With a bound of 100 and 103 rows after an insert, excess is 3; at or under the bound nothing
  // is dropped.
  const std::int64_t excess = count.getColumn(0).getInt64() - max_records_per_trap_;
  if (excess <= 0) return;
  // Deletes the excess rows with the smallest ids among those not in the trap's kLeaderboardPlaces
  // fastest. The leaderboard that a hit is answered with therefore keeps its rows.
  SQLite::Statement drop(db, R"(DELETE FROM "records" WHERE "id" IN (
                                  SELECT "id" FROM "records" WHERE "trap_id" = :trap AND "id" NOT IN (
                                      SELECT "id" FROM "records" WHERE "trap_id" = :trap
                                      ORDER BY "speed_mps" DESC LIMIT :leaders)
                                  ORDER BY "id" LIMIT :excess))");
  drop.bind(":trap", static_cast<std::int64_t>(trap_id));
  drop.bind(":leaders", static_cast<std::int64_t>(kLeaderboardPlaces));
  drop.bind(":excess", excess);
  drop.exec();
}

void SpeedtrapManager::SubmitRecord(const SpeedtrapTrigger& trigger, const std::string& holder, float speed) {
  // The id comes from the trigger's values, so two triggers with equal values share their records.
  SubmitRecord(SpeedtrapId(trigger), holder, speed);
}

std::vector<SpeedtrapRecord> SpeedtrapManager::GetTrapRecords(std::uint32_t trap_id,
                                                              std::size_t limit) const {
  return database_.With([&](SQLite::Database& db) {
    // LIMIT -1 is SQLite's "no limit".
    SQLite::Statement query(db, R"(SELECT "id", "trap_id", "holder", "speed_mps" FROM "records"
                                   WHERE "trap_id" = ? ORDER BY "speed_mps" DESC LIMIT ?)");
    query.bind(1, static_cast<std::int64_t>(trap_id));
    query.bind(2, limit == 0 ? std::int64_t{-1} : static_cast<std::int64_t>(limit));
    std::vector<SpeedtrapRecord> records;
    while (query.executeStep()) {
      records.push_back({query.getColumn(0).getInt64(),
                         static_cast<std::uint32_t>(query.getColumn(1).getInt64()),
                         query.getColumn(2).getString(), static_cast<float>(query.getColumn(3).getDouble())});
    }
    return records;
  });
}

std::vector<SpeedtrapRecord> SpeedtrapManager::GetTrapRecords(const SpeedtrapTrigger& trigger,
                                                              std::size_t limit) const {
  return GetTrapRecords(SpeedtrapId(trigger), limit);
}

}  // namespace vek::server
