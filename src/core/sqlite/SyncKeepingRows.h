#pragma once
// Bringing a store's table up to its model at start-up, for stores whose rows must never be lost
// silently (accounts, bans, identity relationships): a change that would drop the table refuses to start
// instead, leaving the file as it was for the owner to look at.
#include <string_view>

#include <SQLiteCpp/Database.h>

#include "core/sqlite/SyncResult.h"
#include "core/sqlite/TableModel.h"

namespace vek::sqlite {

// Whether the creation of a table that did not exist yet earns a migration line too.
enum class NewTableLine { Silent, Printed };

// Prints (on standard output, so that an owner sees it before any logger exists) what was
// migrated, or the fatal line naming the service and then throws "Construction failed: migration
// fatal error encountered".
SyncResult SyncKeepingRows(SQLite::Database& database, const TableModel& table, std::string_view service,
                           NewTableLine new_table = NewTableLine::Silent);

}  // namespace vek::sqlite
