#include "login/RelationshipsTable.h"

#include <optional>

namespace vek::server {

const sqlite::TableModel& RelationshipsTable() {
  // Every lookup asks for one name, address hash or hardware-id hash, so each is indexed: the
  // sign-in and the alternate-account walk must not scan the table. A sign-in first asks whether
  // its whole triple is stored, which one column's rows would answer only by reading all the rows
  // of a crowded address or machine.
  static const sqlite::TableModel kTable{"relationships",
                                         {
                                             {"id", "INTEGER", true, std::nullopt, true, true},
                                             {"name", "TEXT", true, std::nullopt, false, false},
                                             {"ip", "TEXT", true, std::nullopt, false, false},
                                             {"hwid", "TEXT", true, std::nullopt, false, false},
                                         },
                                         {{"relationships_name_index", {"name"}},
                                          {"relationships_ip_index", {"ip"}},
                                          {"relationships_hwid_index", {"hwid"}},
                                          {"relationships_triple_index", {"name", "ip", "hwid"}}}};
  return kTable;
}

}  // namespace vek::server
