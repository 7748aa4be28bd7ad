/*
 * Declares the TelemetryEvent enumeration through VEK_NAMED_ENUM, with UnknownTelemetryEvent first
 * and the launcher and game-server kinds after it.
 */
#pragma once
#include "wire/EnumTable.h"

namespace vek {
VEK_NAMED_ENUM(TelemetryEvent, UnknownTelemetryEvent, LauncherDonateReaction, LauncherUpdateReaction,
               GameServerPlayerConnected, GameServerPlayerDisconnected, GameServerChatMessageSent,
               GameServerPlayerBanned, GameServerPlayerSpawned, GameServerPlayerJoinedLobby)
}  // namespace vek
