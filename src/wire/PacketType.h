#pragma once
// The packet type numbers of the game protocol. Both directions share one number space; 44
// names one body per direction.
#include <cstdint>

namespace vek {

enum class PacketType : std::uint32_t {
  HandshakeRequest = 0,
  HandshakeResponse = 1,
  IncomingSync = 2,
  NotifyDisconnect = 3,
  KeepAliveTick = 5,
  ChatMessage = 6,
  PlayerJoined = 12,
  PlayerLeft = 13,
  WorldInfoRequest = 17,
  WorldInfoResponse = 18,
  TimesyncPacket = 21,
  WorldTriggersRequest = 22,
  WorldTriggersResponse = 23,
  STLeaderboardData = 25,
  HandshakeRefused = 26,
  STNotifySpeedtrapHit = 27,
  PlayerSpawned = 31,
  PlayerDespawned = 32,
  HSReportOnlinePlayers = 34,
  HSReportRequest = 35,
  HSReportPlayerData = 36,
  MultisyncBroadcast = 40,
  LobbyRequest = 41,
  LobbyAccepted = 42,
  LobbyPlayerJoined = 43,
  LobbyPlayerLeftIn = 44,
  LobbyPlayerLeftOut = 44,
  LobbyPlayerReady = 45,
  ResourcesRequest = 52,
  ResourcesResponse = 53,
  RaceLeaderboardUpdate = 54,
  VehicleControlCommand = 55,
  PlayerSilentRespawn = 56,
  LocalTeleportRequest = 57,
  EnableOnlineCareer = 64,
  ProfileDetails = 65,
  NotifyVehiclePurchased = 66,
  NotifyVehicleSold = 67,
  NotifyVehicleCustomizationUpdated = 69,
  UpdateProfilePreferences = 70,
  NotifyPerformanceTuningUpdated = 71,
  NotifyAccountLogin = 80,
  ShowMessageDialog = 96,
  ShowListDialog = 97,
  ShowTextInputDialog = 98,
  DialogResponse = 112,
};

// Which side sends a packet body. A server that receives a body of the other direction ignores it.
enum class Direction { FromClient, FromServer };

// What a client packet that arrives by datagram does. Everything comes over the player's own TCP
// connection unless its body says otherwise: a datagram's sender is far easier to forge.
enum class DatagramUse {
  Refused,    // dropped
  Handled,    // dispatched to its handler like a TCP packet
  BindsOnly,  // binds the sender's address to its connection and reaches no handler
};

}  // namespace vek
