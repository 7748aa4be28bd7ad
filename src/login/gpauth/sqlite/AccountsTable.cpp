/*
 * Describes the accounts table for the schema sync, and reads one selected row into an AuthAccount
 * by column position.
 */
#include "login/gpauth/sqlite/AccountsTable.h"

#include <optional>
#include <string>

#include <SQLiteCpp/Column.h>

namespace gpauth::sqlite {

namespace {

// A NULL column becomes nothing, so a missing uuid or permissions text stays distinct from an
// empty one.
std::optional<std::string> OptionalText(const SQLite::Column& column) {
  if (column.isNull()) return std::nullopt;
  return column.getString();
}

}  // namespace

// The model is built once and shared by every caller; its column order is the one kAccountColumns
// lists.
const vek::sqlite::TableModel& AccountsTable() {
  // Sign-in looks accounts up by name, so the name is indexed; unique, so that two processes
  // creating one name at once cannot both succeed.
  static const vek::sqlite::TableModel kTable{
      "accounts",
      {
          {"id", "INTEGER", true, std::nullopt, true, true},
          {"uuid", "TEXT", false, std::nullopt, false, false},
          {"username", "TEXT", true, std::nullopt, false, false},
          {"access", "INTEGER", true, std::nullopt, false, false},
          {"password_salt", "TEXT", true, std::nullopt, false, false},
          {"password_hash", "TEXT", true, std::nullopt, false, false},
          {"permissions_json", "TEXT", false, std::nullopt, false, false},
          {"creation_time", "INTEGER", true, "0", false, false},
      },
      {{"accounts_username_index", {"username"}, true}}};
  return kTable;
}

// Reads by position, so the SELECT must list kAccountColumns in that order; the stored access
// number is cast straight to the enum.
AuthAccount ReadAccount(const SQLite::Statement& row) {
  AuthAccount account;
  account.id = row.getColumn(0).getInt();
  account.uuid = OptionalText(row.getColumn(1));
  account.username = row.getColumn(2).getString();
  account.access = static_cast<AuthAccessLevelType>(row.getColumn(3).getInt());
  account.password_salt = row.getColumn(4).getString();
  account.password_hash = row.getColumn(5).getString();
  account.permissions_json = OptionalText(row.getColumn(6));
  account.creation_time = row.getColumn(7).getInt64();
  return account;
}

}  // namespace gpauth::sqlite
