#pragma once
// A marker a player owns: a token the career awards and later consumes (a junkman part, say).
#include <cstdint>
#include <string>
#include <string_view>

#include "wire/Record.h"

namespace vek::career {

struct PlayerMarkerRecord {
  std::int32_t id = 0;
  std::int32_t owner_uid = -1;
  std::string enum_type = "None";  // a PlayerMarkerType name, compared exactly
  std::int32_t param = 0;

  static constexpr std::string_view type_name = "vek::career::PlayerMarkerRecord";
  static constexpr auto fields() {
    using quorvex::field;
    using T = PlayerMarkerRecord;
    return quorvex::fields(field("id", &T::id), field("owner_uid", &T::owner_uid),
                           field("enum_type", &T::enum_type), field("param", &T::param));
  }
  friend bool operator==(const PlayerMarkerRecord&, const PlayerMarkerRecord&) = default;
};

}  // namespace vek::career
