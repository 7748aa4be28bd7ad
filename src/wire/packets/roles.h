#pragma once
// Role labels shown before a player's name.
#include <string_view>

#include "wire/Record.h"
#include "wire/Vec.h"

namespace vek::packets::roles {

struct NicknamePrefix {
  lm::Vec4 color;  // RGBA, each component 0 to 1
  quorvex::counted_string prefix;

  static constexpr std::string_view type_name = "vek::packets::roles::NicknamePrefix";
  static constexpr auto fields() {
    using quorvex::field;
    return quorvex::fields(field("color", &NicknamePrefix::color), field("prefix", &NicknamePrefix::prefix));
  }
  friend bool operator==(const NicknamePrefix&, const NicknamePrefix&) = default;
};

}  // namespace vek::packets::roles
