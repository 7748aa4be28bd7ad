#pragma once
// One restriction rule and the rule file that holds a list of them. The same document is read
// from the local rule files and from the remote rules service.
#include <string>
#include <string_view>
#include <vector>

#include "wire/Record.h"
#include "world/RestrictionMethod.h"
#include "world/RestrictionType.h"

namespace vek {

struct Restriction {
  bool enabled = false;  // a disabled rule is listed but never applied
  RestrictionType type = RestrictionType::Invalid;
  RestrictionMethod method = RestrictionMethod::Invalid;
  std::vector<std::string> roles;    // role names
  std::vector<std::string> targets;  // user names or vehicle model names, by type
  std::string failure_message;       // the refusal text when the rule is broken

  friend bool operator==(const Restriction&, const Restriction&) = default;
  static constexpr std::string_view type_name = "vek::Restriction";
  static constexpr auto fields() {
    using quorvex::field;
    using T = Restriction;
    return quorvex::fields(field("enabled", &T::enabled), field("type", &T::type),
                           field("method", &T::method), field("roles", &T::roles),
                           field("targets", &T::targets), field("failure_message", &T::failure_message));
  }
};

struct RestrictionConfig {
  std::vector<Restriction> restrictions;

  static constexpr std::string_view type_name = "vek::RestrictionConfig";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("restrictions", &RestrictionConfig::restrictions));
  }
};

}  // namespace vek
