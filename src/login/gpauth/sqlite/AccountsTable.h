#pragma once
// The "accounts" table: its model and how a row becomes an AuthAccount.
#include <SQLiteCpp/Statement.h>

#include "core/sqlite/TableModel.h"
#include "login/gpauth/AuthTypes.h"

namespace gpauth::sqlite {

const vek::sqlite::TableModel& AccountsTable();

// Every column of the table, in order, for a SELECT whose row ReadAccount reads.
inline constexpr const char* kAccountColumns =
    "id, uuid, username, access, password_salt, password_hash, permissions_json, creation_time";

AuthAccount ReadAccount(const SQLite::Statement& row);

}  // namespace gpauth::sqlite
