#pragma once
// One complete, immutable list of restriction rules and the two verdicts read from it. A reload
// builds a new list and swaps it in whole, so a verdict never sees a half-loaded list.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "world/Restriction.h"

namespace vek::server {

class RestrictionRules {
 public:
  RestrictionRules() = default;
  explicit RestrictionRules(std::vector<Restriction> rules) : rules_(std::move(rules)) {}

  const std::vector<Restriction>& Rules() const { return rules_; }

  // The failure text of the first broken connect rule (by role or by user name), or nothing.
  std::optional<std::string> CheckConnect(std::string_view role, std::string_view user_name) const;
  // The failure text of the first broken vehicle rule (by model, or by role for listed models).
  std::optional<std::string> CheckVehicle(std::string_view role, std::string_view model_name) const;

 private:
  std::vector<Restriction> rules_;
};

}  // namespace vek::server
