#pragma once
// Building blocks of the bytes the scenarios send: length words, headers, frames.
#include <cstdint>
#include <span>
#include <vector>

#include "wire/Endian.h"
#include "wire/PacketHeader.h"

namespace vek::abuse {

inline std::vector<std::uint8_t> LengthWord(std::uint32_t length) {
  std::vector<std::uint8_t> bytes(4);
  quorvex::store_le<std::uint32_t>(bytes.data(), length);
  return bytes;
}

inline std::vector<std::uint8_t> HeaderBytes(std::uint32_t type, std::uint32_t connection_id) {
  std::vector<std::uint8_t> bytes(kPacketHeaderSize);
  quorvex::store_le<std::uint32_t>(bytes.data(), kPacketMagic);
  quorvex::store_le<std::uint32_t>(bytes.data() + 8, type);
  quorvex::store_le<std::uint32_t>(bytes.data() + 12, connection_id);
  return bytes;
}

inline void Append(std::vector<std::uint8_t>& to, std::span<const std::uint8_t> bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// A whole frame (or datagram): the length word counting itself, the header, the body.
inline std::vector<std::uint8_t> WholeFrame(std::uint32_t type, std::uint32_t connection_id,
                                            std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> frame =
      LengthWord(static_cast<std::uint32_t>(4 + kPacketHeaderSize + body.size()));
  Append(frame, HeaderBytes(type, connection_id));
  Append(frame, body);
  return frame;
}

}  // namespace vek::abuse
