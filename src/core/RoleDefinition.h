#pragma once
// A player's role as the roles service defines it: its name, the front-end name shown before the
// player's name (when show_fe_name is set) and the name colour.
#include <string>
#include <string_view>

#include "wire/Record.h"
#include "wire/Vec.h"

namespace vek::server {

struct RoleDefinition {
  std::string role = "Default";
  std::string fe_name;
  bool show_fe_name = false;
  lm::Vec4 color{1, 1, 1, 1};

  static constexpr std::string_view type_name = "vek::server::RoleDefinition";
  static constexpr auto fields() {
    using quorvex::field;
    using T = RoleDefinition;
    return quorvex::fields(field("role", &T::role), field("fe_name", &T::fe_name),
                           field("show_fe_name", &T::show_fe_name), field("color", &T::color));
  }
  friend bool operator==(const RoleDefinition&, const RoleDefinition&) = default;
};

}  // namespace vek::server
