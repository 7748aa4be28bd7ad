#pragma once
// The 16 bytes before every packet body.
#include <cstdint>
#include <string_view>

#include "wire/PacketType.h"
#include "wire/Record.h"

namespace vek {

// "LAAL" as a little-endian word. Written on every packet the server builds, never checked.
inline constexpr std::uint32_t kPacketMagic = 0x4C41414C;
inline constexpr std::size_t kPacketHeaderSize = 16;

struct PacketHeader {
  std::uint32_t magic = kPacketMagic;
  std::uint32_t reserved = 0;
  std::uint32_t type = 0;
  // From a client its own connection id; from the server the player the packet concerns, or 0.
  std::uint32_t connection_id = 0;

  static constexpr bool plain = true;
  static constexpr std::string_view type_name = "vek::PacketHeader";
  static constexpr auto fields() {
    using quorvex::field;
    return quorvex::fields(field("magic", &PacketHeader::magic), field("reserved", &PacketHeader::reserved),
                           field("type", &PacketHeader::type),
                           field("connection_id", &PacketHeader::connection_id));
  }
  friend bool operator==(const PacketHeader&, const PacketHeader&) = default;
};
static_assert(quorvex::fixed_size<PacketHeader>() == kPacketHeaderSize);

}  // namespace vek
