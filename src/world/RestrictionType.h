/*
 * The kinds a rule can have; RestrictionRules acts on the four connect and spawn kinds, and
 * Invalid is a new rule's default.
 */
#pragma once
#include "wire/EnumTable.h"

namespace vek {
VEK_NAMED_ENUM(RestrictionType, PlayerConnectRoleRestriction, PlayerConnectNameRestriction,
               VehicleSpawnRoleRestriction, VehicleSpawnModelRestriction, VehicleSpeedTopLimit,
               VehiclePositionLimitXYZ, Invalid)
}  // namespace vek
