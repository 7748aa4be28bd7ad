#pragma once
// Connection-level packets: the keep-alive tick and the server's disconnect notice.
#include <string>
#include <string_view>

#include "wire/PacketType.h"
#include "wire/Record.h"

namespace vek::packets::core {

// The header alone; nothing after it is read.
struct KeepAliveTick {
  static constexpr vek::PacketType packet_type = vek::PacketType::KeepAliveTick;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  // By datagram it only binds the sender's address to its connection.
  static constexpr vek::DatagramUse datagram = vek::DatagramUse::BindsOnly;
  static constexpr std::string_view type_name = "vek::packets::core::KeepAliveTick";
  static constexpr auto fields() { return quorvex::fields(); }
};

struct NotifyDisconnect {
  std::string reason;

  static constexpr vek::PacketType packet_type = vek::PacketType::NotifyDisconnect;
  static constexpr vek::Direction direction = vek::Direction::FromServer;
  static constexpr std::string_view type_name = "vek::packets::core::NotifyDisconnect";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("reason", &NotifyDisconnect::reason));
  }
};

}  // namespace vek::packets::core
