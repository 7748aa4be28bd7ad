#pragma once
// The columns of the "bans" table, from which its file is created or brought up to date.
#include "core/sqlite/TableModel.h"

namespace vek::server {

const sqlite::TableModel& BansTable();

}  // namespace vek::server
