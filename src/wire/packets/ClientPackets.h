#pragma once
// Every packet body a client sends, in one list. The start-up check names the ones that have no
// handler, and what a datagram of each type does follows from its body's own declaration.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "wire/Packet.h"
#include "wire/PacketType.h"
#include "wire/packets/career.h"
#include "wire/packets/carsync.h"
#include "wire/packets/chat.h"
#include "wire/packets/core.h"
#include "wire/packets/hsreport.h"
#include "wire/packets/login.h"
#include "wire/packets/racing.h"
#include "wire/packets/resources.h"
#include "wire/packets/social.h"
#include "wire/packets/speedtraps.h"
#include "wire/packets/sync.h"
#include "wire/packets/ui.h"
#include "wire/packets/world.h"
#include "wire/packets/wtriggers.h"

namespace vek::packets {

struct ClientPacketInfo {
  PacketType type;
  std::string_view name;
  DatagramUse datagram;
};

template <PacketBody... Bodies>
struct ClientPacketList {
  static_assert(((Bodies::direction == Direction::FromClient) && ...), "a server packet in the client list");
  static constexpr std::array<ClientPacketInfo, sizeof...(Bodies)> entries{
      ClientPacketInfo{Bodies::packet_type, Bodies::type_name, DatagramUseOf<Bodies>()}...};
};

using ClientPackets = ClientPacketList<
    career::UpdateProfilePreferences, career::NotifyVehiclePurchased, career::NotifyVehicleSold,
    career::NotifyVehicleCustomizationUpdated, career::NotifyPerformanceTuningUpdated, carsync::PlayerSpawned,
    carsync::PlayerDespawned, chat::ChatMessage, ui::DialogResponse, hsreport::HSReportRequest,
    login::HandshakeRequest, racing::LobbyRequest, racing::LobbyPlayerReady, racing::LobbyPlayerLeftIn,
    resources::ResourcesRequest, social::NotifyAccountLogin, speedtraps::STNotifySpeedtrapHit,
    sync::IncomingSync, core::KeepAliveTick, world::WorldInfoRequest, wtriggers::WorldTriggersRequest>;

inline constexpr const auto& kClientPackets = ClientPackets::entries;

// What a datagram of this type does; Refused for a type no client sends.
constexpr DatagramUse ClientDatagramUse(PacketType type) {
  const auto it = std::ranges::find(kClientPackets, type, &ClientPacketInfo::type);
  return it == kClientPackets.end() ? DatagramUse::Refused : it->datagram;
}

}  // namespace vek::packets
