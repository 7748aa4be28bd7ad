/*
 * Compares each table's columns, as SQLite reports them, with its model and settles on one
 * SyncResult before changing anything. MakePlan sorts every file column into kept, excess or
 * changed, and every model column absent from the file into an addition. Apply carries the result
 * out by creating, altering, rebuilding or dropping the table, and CreateIndices then adds the
 * model's indices. SyncSchema does plan, apply and indices inside one WriteTransaction per table
 * and commits only after all three succeed; SimulateSync only plans.
 */
#include "core/sqlite/SchemaSync.h"

#include <algorithm>
#include <string>

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include "core/AsciiCase.h"
#include "core/sqlite/SqlIdentifier.h"
#include "core/sqlite/WriteTransaction.h"

namespace vek::sqlite {

namespace {

// hasDefault records only whether a default exists, so two different default expressions compare
// as equal.
struct FileColumn {
  std::string name;
  std::string type;
  bool notNull = false;
  bool hasDefault = false;
  bool primaryKey = false;
};

// result stays AlreadyInSync when nothing is excess, changed or missing; toAdd points into the
// TableModel, so a plan must not outlive its model.
struct Plan {
  SyncResult result = SyncResult::AlreadyInSync;
  std::vector<const ColumnModel*> toAdd;
  std::vector<std::string> kept;  // columns whose rows a rebuild copies
};

// A table that does not exist yields no rows, which MakePlan reads as a new table; "notnull" is
// quoted because it is an SQL keyword.
std::vector<FileColumn> ReadColumns(SQLite::Database& database, const std::string& table) {
  SQLite::Statement query(database,
                          "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)");
  query.bind(1, table);
  std::vector<FileColumn> columns;
  while (query.executeStep()) {
    columns.push_back(FileColumn{query.getColumn(0).getString(), query.getColumn(1).getString(),
                                 query.getColumn(2).getInt() != 0, !query.getColumn(3).isNull(),
                                 query.getColumn(4).getInt() != 0});
  }
  return columns;
}

// NOT NULL changes nothing on an INTEGER PRIMARY KEY (the row id can never be NULL), and files
// written by other tools differ there, so it is not held against the file.
bool IsRowIdAlias(const ColumnModel& column) {
  return column.primaryKey && server::SameIgnoringAsciiCase(column.type, "INTEGER");
}

// Example: file "TEXT" and model "text" match; "TEXT" and "VARCHAR" do not, and that mismatch
// forces a drop.
bool Matches(const FileColumn& file, const ColumnModel& model) {
  return server::SameIgnoringAsciiCase(file.type, model.type) &&
         (IsRowIdAlias(model) || file.notNull == model.notNull) &&
         file.hasDefault == model.defaultValue.has_value() && file.primaryKey == model.primaryKey;
}

// Existing rows get NULL or the default in a column added to them.
bool CanBeAdded(const ColumnModel& column) {
  // Example: NOT NULL with no default gives false, because old rows could not fill it; NOT NULL
  // with default "0" gives true.
  return !column.primaryKey && (!column.notNull || column.defaultValue);
}

// Names compare exactly, so a column whose name differs only in case counts as one excess column
// and one missing column.
const ColumnModel* FindColumn(const TableModel& table, std::string_view name) {
  for (const ColumnModel& column : table.columns) {
    if (column.name == name) return &column;
  }
  return nullptr;
}

// Example: file columns id, name, old and model columns id, name, email (nullable) give kept {id,
// name}, email to add, and OldColumnsRemovedAndNewColumnsAdded; if email were NOT NULL without a
// default, the result would be DroppedAndRecreated.
Plan MakePlan(SQLite::Database& database, const TableModel& table) {
  const std::vector<FileColumn> file = ReadColumns(database, table.name);
  Plan plan;
  if (file.empty()) {
    plan.result = SyncResult::NewTableCreated;
    return plan;
  }
  bool excess = false;
  bool recreate = false;
  for (const FileColumn& column : file) {
    const ColumnModel* model = FindColumn(table, column.name);
    if (!model) {
      excess = true;
    } else if (!Matches(column, *model)) {
      recreate = true;
    } else {
      plan.kept.push_back(column.name);
    }
  }
  for (const ColumnModel& column : table.columns) {
    const bool present =
        std::any_of(file.begin(), file.end(), [&](const FileColumn& f) { return f.name == column.name; });
    if (present) continue;
    // toAdd is still filled here, but under DroppedAndRecreated Apply does not read it.
    if (!CanBeAdded(column)) recreate = true;
    plan.toAdd.push_back(&column);
  }
  // A changed column outranks excess columns, and excess columns outrank plain additions.
  if (recreate) {
    plan.result = SyncResult::DroppedAndRecreated;
  } else if (excess) {
    plan.result =
        plan.toAdd.empty() ? SyncResult::OldColumnsRemoved : SyncResult::OldColumnsRemovedAndNewColumnsAdded;
  } else if (!plan.toAdd.empty()) {
    plan.result = SyncResult::NewColumnsAdded;
  }
  return plan;
}

// Used both for CREATE TABLE and for ADD COLUMN. Example: score, INTEGER, NOT NULL, default "0"
// gives "score" INTEGER NOT NULL DEFAULT (0); the parentheses let any expression serve as a
// default.
std::string ColumnDefinition(const ColumnModel& column) {
  std::string text = fmt::format("{} {}", QuoteIdentifier(column.name), column.type);
  if (column.primaryKey) text += " PRIMARY KEY";
  if (column.autoincrement) text += " AUTOINCREMENT";
  if (column.notNull) text += " NOT NULL";
  if (column.defaultValue) text += fmt::format(" DEFAULT ({})", *column.defaultValue);
  return text;
}

// name is passed separately so that Rebuild can create the model's shape under the backup name;
// indices are left to CreateIndices.
void CreateTable(SQLite::Database& database, const TableModel& table, const std::string& name) {
  std::string definitions;
  for (const ColumnModel& column : table.columns) {
    if (!definitions.empty()) definitions += ", ";
    definitions += ColumnDefinition(column);
  }
  database.exec(fmt::format("CREATE TABLE {} ({})", QuoteIdentifier(name), definitions));
}

// Removes the columns the model no longer has: a copy of the table in its new shape takes the
// rows' kept columns and then the table's place.
void Rebuild(SQLite::Database& database, const TableModel& table, const std::vector<std::string>& kept) {
  // A leftover table with the backup name is dropped first, so the CREATE that follows cannot fail
  // on it.
  const std::string backup = table.name + "_backup";
  std::string columns;
  for (const std::string& name : kept) {
    if (!columns.empty()) columns += ", ";
    columns += QuoteIdentifier(name);
  }
  database.exec(fmt::format("DROP TABLE IF EXISTS {}", QuoteIdentifier(backup)));
  CreateTable(database, table, backup);
  // With no kept columns there is nothing to copy, and the rebuilt table starts empty; copied rows
  // get NULL or the default in the model's other columns.
  if (!kept.empty()) {
    database.exec(fmt::format("INSERT INTO {} ({}) SELECT {} FROM {}", QuoteIdentifier(backup), columns,
                              columns, QuoteIdentifier(table.name)));
  }
  // The original is dropped only after its rows are copied, and its indices go with it;
  // SyncSchema's CreateIndices makes them again.
  database.exec(fmt::format("DROP TABLE {}", QuoteIdentifier(table.name)));
  database.exec(
      fmt::format("ALTER TABLE {} RENAME TO {}", QuoteIdentifier(backup), QuoteIdentifier(table.name)));
}

// The combined removed-and-added case needs no ADD COLUMN, because the rebuilt table is created
// from the whole model.
void Apply(SQLite::Database& database, const TableModel& table, const Plan& plan) {
  switch (plan.result) {
    case SyncResult::NewTableCreated:
      CreateTable(database, table, table.name);
      break;
    case SyncResult::AlreadyInSync:
      break;
    // ADD COLUMN appends at the end, so the file's column order may differ from the model's;
    // MakePlan matches columns by name, not by position.
    case SyncResult::NewColumnsAdded:
      for (const ColumnModel* column : plan.toAdd) {
        database.exec(fmt::format("ALTER TABLE {} ADD COLUMN {}", QuoteIdentifier(table.name),
                                  ColumnDefinition(*column)));
      }
      break;
    case SyncResult::OldColumnsRemoved:
    case SyncResult::OldColumnsRemovedAndNewColumnsAdded:
      Rebuild(database, table, plan.kept);
      break;
    // Every row is lost here; SyncKeepingRows refuses this result before it calls SyncSchema.
    case SyncResult::DroppedAndRecreated:
      database.exec(fmt::format("DROP TABLE {}", QuoteIdentifier(table.name)));
      CreateTable(database, table, table.name);
      break;
  }
}

// columns already carries the quoting and any COLLATE, so under NOCASE "Ann" and "ann" fall into
// one group and count as repeated.
bool HasRepeatedValues(SQLite::Database& database, const TableModel& table, const std::string& columns) {
  SQLite::Statement query(database, fmt::format("SELECT 1 FROM {} GROUP BY {} HAVING COUNT(*) > 1 LIMIT 1",
                                                QuoteIdentifier(table.name), columns));
  return query.executeStep();
}

// Whether the file has an index of this name that is not unique.
bool HasPlainIndex(SQLite::Database& database, const TableModel& table, const IndexModel& index) {
  SQLite::Statement query(database, "SELECT \"unique\" FROM pragma_index_list(?) WHERE name = ?");
  query.bind(1, table.name);
  query.bind(2, index.name);
  return query.executeStep() && query.getColumn(0).getInt() == 0;
}

// An index that would be unique but finds repeated values is created plain instead. A plain index
// with the same name is dropped first, or IF NOT EXISTS would keep it plain.
void CreateIndices(SQLite::Database& database, const TableModel& table) {
  for (const IndexModel& index : table.indices) {
    std::string columns;
    for (const std::string& name : index.columns) {
      if (!columns.empty()) columns += ", ";
      columns += QuoteIdentifier(name);
      if (!index.collation.empty()) columns += " COLLATE " + QuoteIdentifier(index.collation);
    }
    if (index.unique && !HasRepeatedValues(database, table, columns)) {
      if (HasPlainIndex(database, table, index)) {
        database.exec(fmt::format("DROP INDEX {}", QuoteIdentifier(index.name)));
      }
      database.exec(fmt::format("CREATE UNIQUE INDEX IF NOT EXISTS {} ON {} ({})",
                                QuoteIdentifier(index.name), QuoteIdentifier(table.name), columns));
      continue;
    }
    database.exec(fmt::format("CREATE INDEX IF NOT EXISTS {} ON {} ({})", QuoteIdentifier(index.name),
                              QuoteIdentifier(table.name), columns));
  }
}

}  // namespace

SyncResult SimulateSync(SQLite::Database& database, const TableModel& table) {
  return MakePlan(database, table).result;
}

std::vector<TableSyncResult> SimulateSync(SQLite::Database& database, std::span<const TableModel> tables) {
  std::vector<TableSyncResult> results;
  for (const TableModel& table : tables) results.push_back({table.name, SimulateSync(database, table)});
  return results;
}

// The plan is read inside the write transaction, so it describes the same file that Apply then
// changes.
SyncResult SyncSchema(SQLite::Database& database, const TableModel& table) {
  WriteTransaction transaction(database);
  const Plan plan = MakePlan(database, table);
  Apply(database, table, plan);
  CreateIndices(database, table);
  transaction.commit();
  return plan.result;
}

// Each table commits separately, so a throw on a later table leaves the earlier ones changed and
// returns no results.
std::vector<TableSyncResult> SyncSchema(SQLite::Database& database, std::span<const TableModel> tables) {
  std::vector<TableSyncResult> results;
  for (const TableModel& table : tables) results.push_back({table.name, SyncSchema(database, table)});
  return results;
}

}  // namespace vek::sqlite
