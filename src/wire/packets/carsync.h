#pragma once
// Vehicle spawn and despawn, in both directions.
#include <cstdint>
#include <optional>
#include <string_view>

#include "wire/PacketType.h"
#include "wire/Record.h"
#include "wire/VehicleCustomization.h"

namespace vek::packets::carsync {

// A client may end the body after car_tuning or after attrib_fingerprint; the server's copy
// carries both optionals absent.
struct PlayerSpawned {
  std::uint32_t car_model = 0;  // vehicle model hash
  vek::VehicleCustomization car_tuning;
  std::optional<quorvex::counted_string> attrib_fingerprint;  // the vehicle's attributes as BSON
  std::optional<std::uint32_t> career_slot_id;                // the career car spawned, if any

  static constexpr vek::PacketType packet_type = vek::PacketType::PlayerSpawned;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr std::string_view type_name = "vek::packets::carsync::PlayerSpawned";
  static constexpr auto fields() {
    using quorvex::field;
    using T = PlayerSpawned;
    return quorvex::fields(field("car_model", &T::car_model), field("car_tuning", &T::car_tuning),
                           field("attrib_fingerprint", &T::attrib_fingerprint),
                           field("career_slot_id", &T::career_slot_id));
  }
};

// No fields. A client sends the header alone; the server's copy is the header and one 0 byte.
struct PlayerDespawned {
  static constexpr bool plain = true;
  static constexpr vek::PacketType packet_type = vek::PacketType::PlayerDespawned;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr std::string_view type_name = "vek::packets::carsync::PlayerDespawned";
  static constexpr auto fields() { return quorvex::fields(); }
};

}  // namespace vek::packets::carsync
