/*
 * Plans first and refuses to go on, logging and throwing, when the plan would drop the table;
 * otherwise it syncs and logs any change.
 */
#include "core/sqlite/SyncKeepingRows.h"

#include <stdexcept>
#include <utility>

#include <spdlog/spdlog.h>

#include "core/sqlite/SchemaSync.h"

namespace vek::sqlite {

SyncResult SyncKeepingRows(SQLite::Database& database, const TableModel& table, std::string_view service,
                           std::shared_ptr<spdlog::logger> logger, NewTableLine new_table) {
  if (!logger) logger = spdlog::default_logger();
  const SyncResult planned = SimulateSync(database, table);
  if (planned == SyncResult::DroppedAndRecreated) {
    logger->error(
        "Migration FATAL ERROR in table {} - DATA WILL BE DROPPED ({}) - {} will NOT start due to inevitable data loss. Please check your SQL model for any mistakes.",
        table.name, SyncResultText(planned), service);
    throw std::runtime_error("Construction failed: migration fatal error encountered");
  }
  const SyncResult done = SyncSchema(database, table);
  // Example: a first start on an empty file gives NewTableCreated, which logs nothing under the
  // default Silent; AlreadyInSync never logs.
  const bool created_quietly = done == SyncResult::NewTableCreated && new_table == NewTableLine::Silent;
  if (done != SyncResult::AlreadyInSync && !created_quietly) {
    logger->info("MIGRATION: Migrated table '{}' - {}", table.name, SyncResultText(done));
  }
  return done;
}

}  // namespace vek::sqlite
