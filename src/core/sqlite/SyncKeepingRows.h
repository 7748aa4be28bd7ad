#pragma once
// Bringing a store's table up to its model at start-up, for stores whose rows must never be lost
// silently (bans, identity relationships): a change that would drop the table refuses to start
// instead, leaving the file as it was for the owner to look at.
#include <string_view>

#include <SQLiteCpp/Database.h>

#include "core/sqlite/SyncResult.h"
#include "core/sqlite/TableModel.h"

namespace vek::sqlite {

// Prints (on standard output, as the accounts table does, so an owner sees it before any logger
// exists) what was migrated, or the fatal line naming the service and then throws
// "Construction failed: migration fatal error encountered".
SyncResult SyncKeepingRows(SQLite::Database& database, const TableModel& table, std::string_view service);

}  // namespace vek::sqlite
