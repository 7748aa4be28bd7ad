/*
 * Maps each result to the text that SyncKeepingRows prints in its migration lines.
 */
#include "core/sqlite/SyncResult.h"

namespace vek::sqlite {

std::string_view SyncResultText(SyncResult result) {
  switch (result) {
    case SyncResult::NewTableCreated:
      return "new table created";
    case SyncResult::AlreadyInSync:
      return "table and storage is already in sync.";
    case SyncResult::OldColumnsRemoved:
      return "old excess columns removed";
    case SyncResult::NewColumnsAdded:
      return "new columns added";
    case SyncResult::OldColumnsRemovedAndNewColumnsAdded:
      return "old excess columns removed and new columns added";
    case SyncResult::DroppedAndRecreated:
      return "old table dropped and recreated";
  }
  // Reached only by a value outside the enumerators, which yields an empty text.
  return "";
}

}  // namespace vek::sqlite
