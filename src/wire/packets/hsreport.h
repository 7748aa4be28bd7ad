/*
 * Declares the online-players report: a bodiless client request, and server packets made of a
 * player count and per-player records. Each player record carries a name, the car model with its
 * customization, and the same name color and prefix list used in the login and join packets.
 */
#pragma once
// The online-players report.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wire/PacketType.h"
#include "wire/Record.h"
#include "wire/Vec.h"
#include "wire/VehicleCustomization.h"
#include "wire/packets/roles.h"

namespace vek::packets::hsreport {

// The header alone; nothing after it is read.
struct HSReportRequest {
  static constexpr vek::PacketType packet_type = vek::PacketType::HSReportRequest;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr std::string_view type_name = "vek::packets::hsreport::HSReportRequest";
  static constexpr auto fields() { return quorvex::fields(); }
};

// Worked count: when three players are signed in, the requester among them, online is 3, that is,
// the two others plus one.
struct HSReportOnlinePlayers {
  std::uint32_t online = 0;  // signed-in players other than the requester, plus one

  static constexpr vek::PacketType packet_type = vek::PacketType::HSReportOnlinePlayers;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::hsreport::HSReportOnlinePlayers";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("online", &HSReportOnlinePlayers::online));
  }
  friend bool operator==(const HSReportOnlinePlayers&, const HSReportOnlinePlayers&) = default;
};

// A single player's entry; unlike the count packet, it has no defaulted ==.
struct HSReportPlayerData {
  std::string username;
  std::uint32_t car_model = 0;
  vek::VehicleCustomization car_tuning;  // always present
  lm::Vec4 name_color;
  // Zero or more prefixes; an empty vector is a valid entry.
  std::vector<roles::NicknamePrefix> name_prefixes;

  static constexpr vek::PacketType packet_type = vek::PacketType::HSReportPlayerData;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::hsreport::HSReportPlayerData";
  static constexpr auto fields() {
    using quorvex::field;
    using T = HSReportPlayerData;
    return quorvex::fields(field("username", &T::username), field("car_model", &T::car_model),
                           field("car_tuning", &T::car_tuning), field("name_color", &T::name_color),
                           field("name_prefixes", &T::name_prefixes));
  }
};

}  // namespace vek::packets::hsreport
