/*
 * Declares three server-to-client packets that act on a player's vehicle: a numbered action with
 * one parameter, a silent respawn into a given model, and a teleport to a position. Each struct
 * carries its packet type, direction, type_name and field list.
 */
#pragma once
// The server moving or replacing vehicles on the clients.
#include <cstdint>
#include <optional>
#include <string_view>

#include "wire/PacketType.h"
#include "wire/Record.h"
#include "wire/Vec.h"
#include "wire/VehicleCustomization.h"

namespace vek::packets::control {

// action and param are plain uint32 values; nothing here gives them a meaning, and both pass
// through unchecked.
struct VehicleControlCommand {
  std::uint32_t action = 0;
  std::uint32_t param = 0;

  static constexpr vek::PacketType packet_type = vek::PacketType::VehicleControlCommand;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::control::VehicleControlCommand";
  static constexpr auto fields() {
    using quorvex::field;
    return quorvex::fields(field("action", &VehicleControlCommand::action),
                           field("param", &VehicleControlCommand::param));
  }
  friend bool operator==(const VehicleControlCommand&, const VehicleControlCommand&) = default;
};

// Unlike the other two packets here, it has no defaulted ==.
struct PlayerSilentRespawn {
  std::uint32_t model = 0;                          // vehicle model hash
  std::optional<vek::VehicleCustomization> tuning;  // absent: the vehicle gets none

  static constexpr vek::PacketType packet_type = vek::PacketType::PlayerSilentRespawn;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::control::PlayerSilentRespawn";
  static constexpr auto fields() {
    using quorvex::field;
    return quorvex::fields(field("model", &PlayerSilentRespawn::model),
                           field("tuning", &PlayerSilentRespawn::tuning));
  }
};

struct LocalTeleportRequest {
  // The defaulted == below relies on lm::Vec3 providing its own ==.
  lm::Vec3 new_position;

  static constexpr vek::PacketType packet_type = vek::PacketType::LocalTeleportRequest;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::control::LocalTeleportRequest";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("new_position", &LocalTeleportRequest::new_position));
  }
  friend bool operator==(const LocalTeleportRequest&, const LocalTeleportRequest&) = default;
};

}  // namespace vek::packets::control
