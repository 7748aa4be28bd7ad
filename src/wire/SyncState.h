#pragma once
// One vehicle's state as its client reports it: a 52-byte plain block. The server uses the
// position, the velocity and the flags; every other byte is relayed unchanged.
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "wire/Record.h"
#include "wire/Vec.h"

namespace vek {

// Set in a relayed state when its player and the receiver are not in the same lobby.
inline constexpr std::uint32_t kSyncFlagOtherLobby = 0x8;

struct SyncState {
  std::array<std::uint8_t, 8> opaque_0{};
  std::array<float, 3> position{};  // offset 8, in the order z, x, y of a world position
  std::array<float, 3> velocity{};  // offset 20
  std::array<std::uint8_t, 16> opaque_32{};
  std::uint32_t flags = 0;  // offset 48

  lm::Vec3 WorldPosition() const { return {position[1], position[2], position[0]}; }
  void SetWorldPosition(const lm::Vec3& p) { position = {p.z, p.x, p.y}; }
  float Speed() const {
    return std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
  }

  static constexpr bool plain = true;
  static constexpr std::string_view type_name = "vek::SyncState";
  static constexpr auto fields() {
    using quorvex::field;
    using T = SyncState;
    return quorvex::fields(field("opaque_0", &T::opaque_0), field("position", &T::position),
                           field("velocity", &T::velocity), field("opaque_32", &T::opaque_32),
                           field("flags", &T::flags));
  }
};
static_assert(quorvex::fixed_size<SyncState>() == 52);

}  // namespace vek
