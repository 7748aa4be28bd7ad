#pragma once
// The columns of the "bans" table and bringing a database file to them.

namespace SQLite {
class Database;
}  // namespace SQLite

namespace vek::server {

// Creates the table when it is missing and brings one of other columns to these, keeping its rows.
void SyncBansTable(SQLite::Database& database);

}  // namespace vek::server
