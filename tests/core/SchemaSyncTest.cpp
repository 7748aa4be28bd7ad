// Bringing a table in a real SQLite file up to its model: what each kind of difference does, and
// that the rows survive every change short of dropping the table.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <string>

#include "core/sqlite/SchemaSync.h"
#include "support/TempFolder.h"

namespace vek::sqlite {
namespace {
namespace schema_sync_test {

// The model that the Same case spells out in SQL: an autoincrementing integer key id, a required
// name, an optional note, a required count whose default is 0, and an index on name.
TableModel ItemsModel() {
  return TableModel{"items",
                    {
                        {"id", "INTEGER", false, std::nullopt, true, true},
                        {"name", "TEXT", true, std::nullopt, false, false},
                        {"note", "TEXT", false, std::nullopt, false, false},
                        {"count", "INTEGER", true, "0", false, false},
                    },
                    {{"items_name_index", {"name"}}}};
}

// Every statement stored in sqlite_master, joined by ';', so any table or index that a simulation
// created or altered changes the string. On an empty file group_concat yields NULL, which is
// returned as "".
std::string Schema(SQLite::Database& database) {
  SQLite::Statement query(database, "SELECT group_concat(sql, ';') FROM sqlite_master");
  query.executeStep();
  return query.getColumn(0).isNull() ? "" : query.getColumn(0).getString();
}

// The rows as id:name pairs joined by commas, e.g. "7:alpha,9:beta" for the default rows. An empty
// table makes group_concat NULL, which is returned as "".
std::string RowsOf(SQLite::Database& database) {
  SQLite::Statement query(database, "SELECT group_concat(id || ':' || name, ',') FROM items");
  query.executeStep();
  return query.getColumn(0).isNull() ? "" : query.getColumn(0).getString();
}

// One starting state of the file, with the result that both SimulateSync and SyncSchema must
// report for it.
struct Case {
  const char* name;
  const char* table;  // the file's table before the sync; empty: no table
  SyncResult expected;
  // These rows are inserted right after the table is created. RequiredColumnMissing gives its own
  // rows, because its table has no name column.
  const char* rows = "INSERT INTO items (id, name) VALUES (7, 'alpha'), (9, 'beta')";
};

// Each case gets a fresh file in its own temporary folder.
class SchemaSyncTest : public ::testing::TestWithParam<Case> {
 protected:
  test::TempFolder folder_;
  // folder_ is declared before database_, so members initialised in declaration order create the
  // folder before the file is opened in it.
  SQLite::Database database_{(folder_.path() / "items.sqlite").string(),
                             SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
};

TEST_P(SchemaSyncTest, SimulationPredictsTheSyncAndRowsSurviveUnlessTheTableIsDropped) {
  const Case& c = GetParam();
  // An empty table string, as in the Missing case, leaves the file with no table and no rows.
  if (*c.table) {
    database_.exec(c.table);
    database_.exec(c.rows);
  }
  const std::string before = Schema(database_);
  const TableModel model = ItemsModel();

  // The simulation runs first, so the schema captured before it can show that it changed nothing.
  EXPECT_EQ(SimulateSync(database_, model), c.expected);
  EXPECT_EQ(Schema(database_), before) << "a simulation changes nothing";

  EXPECT_EQ(SyncSchema(database_, model), c.expected);
  // Rows survive only when a table existed and was not dropped. ExcessColumn keeps
  // "7:alpha,9:beta", while Missing and TypeChanged leave "".
  const bool rowsKept = *c.table && c.expected != SyncResult::DroppedAndRecreated;
  EXPECT_EQ(RowsOf(database_), rowsKept ? "7:alpha,9:beta" : "");

  // The table now has the model's shape: another sync finds nothing to do, new rows get the
  // default and the next id, and the index exists.
  EXPECT_EQ(SyncSchema(database_, model), SyncResult::AlreadyInSync);
  database_.exec("INSERT INTO items (name) VALUES ('gamma')");
  SQLite::Statement added(database_, "SELECT id, count, note IS NULL FROM items WHERE name = 'gamma'");
  ASSERT_TRUE(added.executeStep());
  // AUTOINCREMENT continues after the highest id, so kept rows 7 and 9 give 10. A recreated or new
  // table starts at 1, even though RequiredColumnMissing once held id 7.
  EXPECT_EQ(added.getColumn(0).getInt(), rowsKept ? 10 : 1);
  // The insert names only name, so count takes the model's default 0 and note stays NULL.
  EXPECT_EQ(added.getColumn(1).getInt(), 0);
  EXPECT_EQ(added.getColumn(2).getInt(), 1);
  EXPECT_EQ(
      database_.execAndGet("SELECT count(*) FROM sqlite_master WHERE name = 'items_name_index'").getInt(), 1);
}

// Each case's name field names its test. SameWithNotNullRowId shows that NOT NULL on the key, and
// DEFAULT 0 without parentheses, still count as in sync.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SchemaSyncTest,
    ::testing::Values(
        Case{"Missing", "", SyncResult::NewTableCreated},
        Case{"Same",
             "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, note TEXT, "
             "count INTEGER NOT NULL DEFAULT (0))",
             SyncResult::AlreadyInSync},
        Case{"SameWithNotNullRowId",
             "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, note "
             "TEXT, "
             "count INTEGER NOT NULL DEFAULT 0)",
             SyncResult::AlreadyInSync},
        Case{"ExcessColumn",
             "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
             "legacy TEXT, note TEXT, count INTEGER NOT NULL DEFAULT (0))",
             SyncResult::OldColumnsRemoved},
        Case{"AddableColumnsMissing",
             "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL)",
             SyncResult::NewColumnsAdded},
        Case{"ExcessAndMissing",
             "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, legacy INTEGER, name TEXT NOT NULL)",
             SyncResult::OldColumnsRemovedAndNewColumnsAdded},
        Case{"TypeChanged",
             "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, name BLOB NOT NULL, "
             "note TEXT, count INTEGER NOT NULL DEFAULT (0))",
             SyncResult::DroppedAndRecreated},
        Case{"NotNullChanged",
             "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
             "note TEXT NOT NULL DEFAULT '', count INTEGER NOT NULL DEFAULT (0))",
             SyncResult::DroppedAndRecreated},
        Case{"PrimaryKeyChanged",
             "CREATE TABLE items (id INTEGER, name TEXT NOT NULL, note TEXT, count INTEGER NOT NULL DEFAULT "
             "(0))",
             SyncResult::DroppedAndRecreated},
        Case{"RequiredColumnMissing", "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, note TEXT)",
             SyncResult::DroppedAndRecreated, "INSERT INTO items (id, note) VALUES (7, 'alpha')"}),
    [](const auto& info) { return std::string(info.param.name); });

// These exact strings are pinned, so changing any result's wording fails this test.
TEST(SyncResultText, EachResultHasItsText) {
  EXPECT_EQ(SyncResultText(SyncResult::NewTableCreated), "new table created");
  EXPECT_EQ(SyncResultText(SyncResult::AlreadyInSync), "table and storage is already in sync.");
  EXPECT_EQ(SyncResultText(SyncResult::OldColumnsRemoved), "old excess columns removed");
  EXPECT_EQ(SyncResultText(SyncResult::NewColumnsAdded), "new columns added");
  EXPECT_EQ(SyncResultText(SyncResult::OldColumnsRemovedAndNewColumnsAdded),
            "old excess columns removed and new columns added");
  EXPECT_EQ(SyncResultText(SyncResult::DroppedAndRecreated), "old table dropped and recreated");
}

}  // namespace schema_sync_test
}  // namespace
}  // namespace vek::sqlite
