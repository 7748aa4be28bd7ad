#pragma once
// Vehicle states: the client's report and the server's relay of everyone else's.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "wire/PacketType.h"
#include "wire/Record.h"
#include "wire/SyncState.h"

namespace vek::packets::sync {

// Entries per relay packet; more are split over further packets so a datagram stays small.
inline constexpr std::size_t kMaxMultisyncEntries = 10;

// Read in one fixed-size step: a short body fails with the bare read-past-end text.
struct IncomingSync {
  std::uint64_t timestamp = 0;  // the client's time of this state, compared unsigned
  vek::SyncState state;
  std::array<std::uint8_t, 4> padding{};  // the client's record padding; not used

  static constexpr bool plain = true;
  static constexpr vek::PacketType packet_type = vek::PacketType::IncomingSync;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  // The vehicle state comes many times a second, by datagram.
  static constexpr vek::DatagramUse datagram = vek::DatagramUse::Handled;
  static constexpr std::string_view type_name = "vek::packets::sync::IncomingSync";
  static constexpr auto fields() {
    using quorvex::field;
    return quorvex::fields(field("timestamp", &IncomingSync::timestamp), field("state", &IncomingSync::state),
                           field("padding", &IncomingSync::padding));
  }
};
static_assert(quorvex::fixed_size<IncomingSync>() == 64);

// One relayed state: the player it describes and that player's last accepted state.
struct MultisyncEntry {
  std::uint32_t uid = 0;
  vek::SyncState state;

  static constexpr bool plain = true;
  static constexpr std::string_view type_name = "vek::packets::sync::MultisyncEntry";
  static constexpr auto fields() {
    using quorvex::field;
    return quorvex::fields(field("uid", &MultisyncEntry::uid), field("state", &MultisyncEntry::state));
  }
};
static_assert(quorvex::fixed_size<MultisyncEntry>() == 56);

struct MultisyncBroadcast {
  std::uint64_t order = 0;              // sequence number; only grows
  std::vector<MultisyncEntry> players;  // 1 to kMaxMultisyncEntries

  static constexpr vek::PacketType packet_type = vek::PacketType::MultisyncBroadcast;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::sync::MultisyncBroadcast";
  static constexpr auto fields() {
    using quorvex::field;
    return quorvex::fields(field("order", &MultisyncBroadcast::order),
                           field("players", &MultisyncBroadcast::players));
  }
};

// One receiver's entries as packets of at most kMaxMultisyncEntries, in order. Each packet takes
// the next value of `order_counter` (incremented first); no entries give no packet.
std::vector<MultisyncBroadcast> BuildMultisyncBroadcast(std::span<const MultisyncEntry> entries,
                                                        std::uint64_t& order_counter);

}  // namespace vek::packets::sync
