/*
 * Declares the server's notices that a player connected or disconnected. Both carry the updated
 * connection count and the player's name, and the join notice adds the name color and prefixes.
 */
#pragma once
// Join and leave notices.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wire/PacketType.h"
#include "wire/Record.h"
#include "wire/Vec.h"
#include "wire/packets/roles.h"

namespace vek::packets::players {

struct PlayerJoined {
  std::uint32_t new_online = 0;  // connections at that moment, the joining one included
  std::string name;
  lm::Vec4 name_color;
  // May be empty, like the prefix lists in the handshake and report packets.
  std::vector<roles::NicknamePrefix> name_prefixes;

  static constexpr vek::PacketType packet_type = vek::PacketType::PlayerJoined;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::players::PlayerJoined";
  static constexpr auto fields() {
    using quorvex::field;
    using T = PlayerJoined;
    return quorvex::fields(field("new_online", &T::new_online), field("name", &T::name),
                           field("name_color", &T::name_color), field("name_prefixes", &T::name_prefixes));
  }
  friend bool operator==(const PlayerJoined&, const PlayerJoined&) = default;
};

// Worked numbers: with four connections before someone leaves, PlayerLeft reports 3; a player
// joining three existing connections gets a PlayerJoined with 4.
struct PlayerLeft {
  std::uint32_t new_online = 0;  // the other connections
  std::string name;

  static constexpr vek::PacketType packet_type = vek::PacketType::PlayerLeft;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::players::PlayerLeft";
  static constexpr auto fields() {
    using quorvex::field;
    return quorvex::fields(field("new_online", &PlayerLeft::new_online), field("name", &PlayerLeft::name));
  }
  friend bool operator==(const PlayerLeft&, const PlayerLeft&) = default;
};

}  // namespace vek::packets::players
