#pragma once
// Speed-trap hits and their leaderboards.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "wire/PacketType.h"
#include "wire/Record.h"

namespace vek::packets::speedtraps {

struct STLeaderboardPlayer {
  quorvex::counted_string name;  // the record holder's user name
  float speed_mps = 0;

  static constexpr std::string_view type_name = "vek::packets::speedtraps::STLeaderboardPlayer";
  static constexpr auto fields() {
    using quorvex::field;
    return quorvex::fields(field("name", &STLeaderboardPlayer::name),
                           field("speed_mps", &STLeaderboardPlayer::speed_mps));
  }
  friend bool operator==(const STLeaderboardPlayer&, const STLeaderboardPlayer&) = default;
};

struct STLeaderboardData {
  std::vector<STLeaderboardPlayer> players;  // one trap's best records, fastest first

  static constexpr vek::PacketType packet_type = vek::PacketType::STLeaderboardData;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::speedtraps::STLeaderboardData";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("players", &STLeaderboardData::players));
  }
  friend bool operator==(const STLeaderboardData&, const STLeaderboardData&) = default;
};

// Read in one fixed-size step: a short body fails with the bare read-past-end text.
struct STNotifySpeedtrapHit {
  std::uint32_t index = 0;  // position of the trap in the world trigger list
  float speed = 0;          // metres per second; may arrive negative

  static constexpr bool plain = true;
  static constexpr vek::PacketType packet_type = vek::PacketType::STNotifySpeedtrapHit;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr std::string_view type_name = "vek::packets::speedtraps::STNotifySpeedtrapHit";
  static constexpr auto fields() {
    using quorvex::field;
    return quorvex::fields(field("index", &STNotifySpeedtrapHit::index),
                           field("speed", &STNotifySpeedtrapHit::speed));
  }
  friend bool operator==(const STNotifySpeedtrapHit&, const STNotifySpeedtrapHit&) = default;
};
static_assert(quorvex::fixed_size<STNotifySpeedtrapHit>() == 8);

}  // namespace vek::packets::speedtraps
