/*
 * Decides whether a player may connect or spawn a vehicle. It walks the rules in list order and
 * returns the failure message of the first enabled rule that is broken; disabled rules and rules
 * of other types are skipped.
 */
#include "world/RestrictionRules.h"

#include <algorithm>

namespace vek::server {

namespace {

// An exact, case-sensitive match of the whole string.
bool Listed(const std::vector<std::string>& list, std::string_view subject) {
  return std::find(list.begin(), list.end(), subject) != list.end();
}

// Blacklist is broken by a listed subject and Whitelist by an unlisted one, so an empty whitelist
// refuses every subject; Invalid never breaks.
bool Broken(RestrictionMethod method, const std::vector<std::string>& list, std::string_view subject) {
  switch (method) {
    case RestrictionMethod::Blacklist:
      return Listed(list, subject);
    case RestrictionMethod::Whitelist:
      return !Listed(list, subject);
    default:
      return false;
  }
}

}  // namespace

std::optional<std::string> RestrictionRules::CheckConnect(std::string_view role,
                                                          std::string_view user_name) const {
  for (const Restriction& rule : rules_) {
    if (!rule.enabled) continue;
    bool broken = false;
    if (rule.type == RestrictionType::PlayerConnectRoleRestriction) {
      broken = Broken(rule.method, rule.roles, role);
    } else if (rule.type == RestrictionType::PlayerConnectNameRestriction) {
      broken = Broken(rule.method, rule.targets, user_name);
    }
    if (broken) return rule.failure_message;
  }
  return std::nullopt;
}

std::optional<std::string> RestrictionRules::CheckVehicle(std::string_view role,
                                                          std::string_view model_name) const {
  for (const Restriction& rule : rules_) {
    if (!rule.enabled) continue;
    bool broken = false;
    if (rule.type == RestrictionType::VehicleSpawnRoleRestriction) {
      // A role rule covers only the models in its targets. With Whitelist, roles [admin] and
      // targets [tank], role user breaks it when spawning tank but not when spawning car.
      broken = Listed(rule.targets, model_name) && Broken(rule.method, rule.roles, role);
    } else if (rule.type == RestrictionType::VehicleSpawnModelRestriction) {
      broken = Broken(rule.method, rule.targets, model_name);
    }
    if (broken) return rule.failure_message;
  }
  return std::nullopt;
}

}  // namespace vek::server
