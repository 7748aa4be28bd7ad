#pragma once
#include <cstdint>

namespace vek::server {

// What BanService::RemoveBans does to a matching record.
enum class BanRemovalMode : std::int32_t {
  Delete = 0,  // the row goes
  Expire = 1,  // the row stays, ended a second ago and no longer permanent
};

}  // namespace vek::server
