/*
 * Names the race regions through VEK_NAMED_ENUM, ending with Invalid.
 */
#pragma once
#include "wire/EnumTable.h"

namespace vek {
VEK_NAMED_ENUM(GameplayRaceRegion, Coastal, City, College, Invalid)
}  // namespace vek
