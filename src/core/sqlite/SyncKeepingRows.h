#pragma once
// Bringing a store's table up to its model at start-up, for stores whose rows must never be lost
// silently (accounts, bans, identity relationships): a change that would drop the table refuses to start
// instead, leaving the file as it was for the owner to look at.
#include <memory>
#include <string_view>

#include <SQLiteCpp/Database.h>
#include <spdlog/fwd.h>

#include "core/sqlite/SyncResult.h"
#include "core/sqlite/TableModel.h"

namespace vek::sqlite {

// Whether the creation of a table that did not exist yet earns a migration line too.
enum class NewTableLine { Silent, Logged };

// Logs what was migrated, or the fatal line naming the service and then throws "Construction
// failed: migration fatal error encountered". The lines go where the rest of the start's lines go
// (the server's logger, whose console never holds the start back); to the library's default logger
// when no logger is given.
SyncResult SyncKeepingRows(SQLite::Database& database, const TableModel& table, std::string_view service,
                           std::shared_ptr<spdlog::logger> logger,
                           NewTableLine new_table = NewTableLine::Silent);

}  // namespace vek::sqlite
