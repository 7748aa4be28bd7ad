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
  static constexpr std::string_view type_name = "vek::packets::core::KeepAliveTick";
  static constexpr auto fields() { return quorvex::fields(); }
};

struct NotifyDisconnect {
  std::string reason;

  static constexpr vek::PacketType packet_type = vek::PacketType::NotifyDisconnect;
  static constexpr std::string_view type_name = "vek::packets::core::NotifyDisconnect";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("reason", &NotifyDisconnect::reason));
  }
};

}  // namespace vek::packets::core
