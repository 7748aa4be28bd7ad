#include "core/sqlite/SyncKeepingRows.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "core/sqlite/SchemaSync.h"

namespace vek::sqlite {

namespace {

void PrintLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

SyncResult SyncKeepingRows(SQLite::Database& database, const TableModel& table, std::string_view service,
                           NewTableLine new_table) {
  const SyncResult planned = SimulateSync(database, table);
  if (planned == SyncResult::DroppedAndRecreated) {
    PrintLine(fmt::format(
        "Migration FATAL ERROR in table {} - DATA WILL BE DROPPED ({}) - {} will NOT start due to inevitable data loss. Please check your SQL model for any mistakes.\n",
        table.name, SyncResultText(planned), service));
    throw std::runtime_error("Construction failed: migration fatal error encountered");
  }
  const SyncResult done = SyncSchema(database, table);
  const bool created_quietly = done == SyncResult::NewTableCreated && new_table == NewTableLine::Silent;
  if (done != SyncResult::AlreadyInSync && !created_quietly) {
    PrintLine(fmt::format("MIGRATION: Migrated table '{}' - {}\n", table.name, SyncResultText(done)));
  }
  return done;
}

}  // namespace vek::sqlite
