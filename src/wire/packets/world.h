#pragma once
// World settings sent to a client on request.
#include <string_view>

#include "wire/PacketType.h"
#include "wire/Record.h"

namespace vek::packets::world {

// The header alone; nothing after it is read.
struct WorldInfoRequest {
  static constexpr vek::PacketType packet_type = vek::PacketType::WorldInfoRequest;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr std::string_view type_name = "vek::packets::world::WorldInfoRequest";
  static constexpr auto fields() { return quorvex::fields(); }
};

struct WorldInfoResponse {
  float world_time = 0;
  float time_speed = 0;
  float world_speed = 0;
  float traffic_density = 0;
  bool disable_cops = false;
  bool disable_traffic = false;
  bool disable_jump_stabilizer = false;
  bool enable_freeroam_collisions = false;
  bool enable_race_collisions = false;

  static constexpr vek::PacketType packet_type = vek::PacketType::WorldInfoResponse;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::world::WorldInfoResponse";
  static constexpr auto fields() {
    using quorvex::field;
    using T = WorldInfoResponse;
    return quorvex::fields(
        field("world_time", &T::world_time), field("time_speed", &T::time_speed),
        field("world_speed", &T::world_speed), field("traffic_density", &T::traffic_density),
        field("disable_cops", &T::disable_cops), field("disable_traffic", &T::disable_traffic),
        field("disable_jump_stabilizer", &T::disable_jump_stabilizer),
        field("enable_freeroam_collisions", &T::enable_freeroam_collisions),
        field("enable_race_collisions", &T::enable_race_collisions));
  }
  friend bool operator==(const WorldInfoResponse&, const WorldInfoResponse&) = default;
};

// The values of the `world` configuration section that the response is built from.
struct WorldSettings {
  float game_speed = 0;
  float traffic_density = 0;
  bool cops_enabled = false;
  bool traffic_enabled = false;
  bool disable_jump_stabilizer = false;
  bool enable_race_collisions = false;
  bool enable_freeroam_collisions = false;
};

// The world time is always sent as 0; the game speed drives both speeds, and the two
// switches the configuration keeps as "enabled" travel inverted.
constexpr WorldInfoResponse MakeWorldInfoResponse(const WorldSettings& world) {
  WorldInfoResponse r;
  r.world_time = 0;
  r.time_speed = world.game_speed;
  r.world_speed = world.game_speed;
  r.traffic_density = world.traffic_density;
  r.disable_cops = !world.cops_enabled;
  r.disable_traffic = !world.traffic_enabled;
  r.disable_jump_stabilizer = world.disable_jump_stabilizer;
  r.enable_freeroam_collisions = world.enable_freeroam_collisions;
  r.enable_race_collisions = world.enable_race_collisions;
  return r;
}

}  // namespace vek::packets::world
