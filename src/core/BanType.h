#pragma once
#include "wire/EnumTable.h"

namespace vek {
// What a ban or mute entry matches on.
VEK_NAMED_ENUM(BanType, Username, IPAddress, HWID, ChatMute)
}  // namespace vek
