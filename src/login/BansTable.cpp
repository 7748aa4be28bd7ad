#include "login/BansTable.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Transaction.h>

namespace vek::server {

void SyncBansTable(SQLite::Database& database) {
  SQLite::Transaction transaction(database);
  database.exec(
      "CREATE TABLE IF NOT EXISTS bans ("
      "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, type TEXT NOT NULL, target TEXT NOT NULL, "
      "reason TEXT NOT NULL, begin_time INTEGER NOT NULL, end_time INTEGER NOT NULL, "
      "permanent INTEGER NOT NULL)");
  // Every lookup asks for one target; the sign-in must not scan the whole table.
  database.exec("CREATE INDEX IF NOT EXISTS bans_by_target ON bans (target, type)");
  transaction.commit();
}

}  // namespace vek::server
