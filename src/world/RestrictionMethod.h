/*
 * Blacklist refuses listed subjects and Whitelist refuses unlisted ones; Invalid, a rule's
 * default, refuses none.
 */
#pragma once
#include "wire/EnumTable.h"

namespace vek {
VEK_NAMED_ENUM(RestrictionMethod, Blacklist, Whitelist, Invalid)
}  // namespace vek
