#pragma once
// One ban or chat-mute entry: one row of the bans table.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/BanType.h"
#include "wire/Record.h"

namespace vek::server {

struct BanRecord {
  std::int32_t id = 0;  // assigned by the database on insert
  BanType type = BanType::Username;
  std::string target;  // compared byte for byte
  std::string reason = "No reason specified";
  std::int64_t begin_time = 0;  // Unix seconds
  std::int64_t end_time = 0;    // Unix seconds
  bool permanent = true;        // when set the times are ignored

  static constexpr std::string_view type_name = "vek::server::BanRecord";
  static constexpr auto fields() {
    using quorvex::field;
    using T = BanRecord;
    return quorvex::fields(field("id", &T::id), field("type", &T::type), field("target", &T::target),
                           field("reason", &T::reason), field("begin_time", &T::begin_time),
                           field("end_time", &T::end_time), field("permanent", &T::permanent));
  }
  friend bool operator==(const BanRecord&, const BanRecord&) = default;
};

}  // namespace vek::server
