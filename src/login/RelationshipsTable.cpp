#include "login/RelationshipsTable.h"

#include <optional>

namespace vek::server {

const sqlite::TableModel& RelationshipsTable() {
  // Every lookup asks for one name, address hash or hardware-id hash, so each is indexed: the
  // sign-in and the alternate-account walk must not scan the table. A sign-in first asks whether
  // its whole triple is stored, which one column's rows would answer only by reading all the rows
  // of a crowded address or machine. The names of an address or machine are read in their order
  // from an index, so a crowded one is counted without being copied and its first names listed
  // without sorting; whether a set of many names holds one name, address or machine is answered
  // from the pairs' indices; and a name matched in any letter case has an index of its own.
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
                                          {"relationships_triple_index", {"name", "ip", "hwid"}},
                                          {"relationships_ip_name_index", {"ip", "name"}},
                                          {"relationships_hwid_name_index", {"hwid", "name"}},
                                          {"relationships_ip_hwid_index", {"ip", "hwid"}},
                                          {"relationships_name_nocase_index", {"name"}, false, "NOCASE"}}};
  return kTable;
}

}  // namespace vek::server
