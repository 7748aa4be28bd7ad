#pragma once
// What bringing one table up to its model does (or would do) to the table in the file.
#include <string>
#include <string_view>

namespace vek::sqlite {

enum class SyncResult {
  NewTableCreated,
  AlreadyInSync,
  OldColumnsRemoved,
  NewColumnsAdded,
  OldColumnsRemovedAndNewColumnsAdded,
  // Every row of the table is lost.
  DroppedAndRecreated,
};

// The texts owners know from the usual C++ SQLite ORM, printed in migration messages.
std::string_view SyncResultText(SyncResult result);

struct TableSyncResult {
  std::string table;
  SyncResult result;
};

}  // namespace vek::sqlite
