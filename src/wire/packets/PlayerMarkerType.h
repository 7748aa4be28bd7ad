#pragma once
// The marker kinds of the online career. The career API stores a kind by its name (compared
// exactly, case included); the client gets its index.
#include "wire/EnumTable.h"

namespace vek::packets::career {

VEK_NAMED_ENUM(PlayerMarkerType, None, Brakes, Engine, NOS, Induction, Chassis, Tires, Transmission, Body,
               Hood, Spoiler, Rims, RoofScoop, CustomHUD, Vinyl, Decal, Paint, GetOutOfJail, PinkSlip, Cash,
               AddImpoundBox, ImpoundRelease)

}  // namespace vek::packets::career
