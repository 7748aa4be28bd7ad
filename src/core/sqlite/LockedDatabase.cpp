#include "core/sqlite/LockedDatabase.h"

namespace vek::sqlite {

LockedDatabase::LockedDatabase(const std::string& path)
    : database_(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, static_cast<int>(kBusyTimeout.count())) {}

}  // namespace vek::sqlite
