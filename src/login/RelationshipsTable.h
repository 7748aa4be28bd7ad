#pragma once
// The columns of the "relationships" table, from which its file is created or brought up to date.
#include "core/sqlite/TableModel.h"

namespace vek::server {

const sqlite::TableModel& RelationshipsTable();

}  // namespace vek::server
