#include "login/BansTable.h"

#include <optional>

namespace vek::server {

const sqlite::TableModel& BansTable() {
  // Every lookup asks for one target, so the target is indexed: the sign-in must not scan the table.
  // A sign-in's name is matched in any letter case, as accounts are, which has an index of its own.
  static const sqlite::TableModel kTable{
      "bans",
      {
          {"id", "INTEGER", true, std::nullopt, true, true},
          {"type", "TEXT", true, std::nullopt, false, false},
          {"target", "TEXT", true, std::nullopt, false, false},
          {"reason", "TEXT", true, std::nullopt, false, false},
          {"begin_time", "INTEGER", true, std::nullopt, false, false},
          {"end_time", "INTEGER", true, std::nullopt, false, false},
          {"permanent", "INTEGER", true, std::nullopt, false, false},
      },
      {{"bans_target_index", {"target", "type"}}, {"bans_target_nocase_index", {"target"}, false, "NOCASE"}}};
  return kTable;
}

}  // namespace vek::server
