/*
 * Names the race types through VEK_NAMED_ENUM, ending with Invalid.
 */
#pragma once
#include "wire/EnumTable.h"

namespace vek {
VEK_NAMED_ENUM(GameplayRaceType, Challenge, Circuit, Drag, Knockout, P2P, SpeedTrap, Tollbooth, Invalid)
}  // namespace vek
