#pragma once
// Brings tables in a SQLite file up to their models without losing rows where that is possible:
// missing columns that can be added are added, columns the model no longer has are removed by
// rebuilding the table with its rows, and only a change to an existing column (type, NOT NULL,
// default, primary key) or a new column that no existing row could fill drops the table. Indices
// are created when missing. Identifiers come from the models, never from input.
#include <span>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/sqlite/SyncResult.h"
#include "core/sqlite/TableModel.h"

namespace vek::sqlite {

// What SyncSchema would do, changing nothing.
SyncResult SimulateSync(SQLite::Database& database, const TableModel& table);
std::vector<TableSyncResult> SimulateSync(SQLite::Database& database, std::span<const TableModel> tables);

// Each table in one transaction of its own.
SyncResult SyncSchema(SQLite::Database& database, const TableModel& table);
std::vector<TableSyncResult> SyncSchema(SQLite::Database& database, std::span<const TableModel> tables);

}  // namespace vek::sqlite
