#pragma once
// One vehicle's visual parts, performance parts and tuning: a 408-byte plain block. The server
// reads only the parts named here; every other byte travels unchanged.
#include <array>
#include <cstdint>
#include <string_view>

#include "wire/PerformancePartType.h"
#include "wire/PerformanceTuning.h"
#include "wire/Record.h"

namespace vek {

inline constexpr std::size_t kVisualPartSlots = 139;
// Slot 0 holding this value makes the vehicle invalid at spawn.
inline constexpr std::uint16_t kInvalidBasePart = 0xFFFF;

struct VehicleCustomization {
  std::array<std::uint16_t, kVisualPartSlots> visual_parts{};  // offset 0; slot 0 is the base part
  std::array<std::uint8_t, 2> opaque_278{};
  std::array<std::uint32_t, kPerformancePartTypeCount> part_levels{};  // offset 280, by part type
  std::uint32_t junkman_mask = 0;  // offset 308: bit t set when part type t carries a junkman marker
  PerformanceTuning tuning{};      // offset 312
  std::array<std::uint8_t, 60> opaque_340{};
  std::uint32_t preset = 0;  // offset 400: not 0 for a preset vehicle
  std::array<std::uint8_t, 4> opaque_404{};

  std::uint32_t PartLevel(PerformancePartType t) const { return part_levels[static_cast<std::uint32_t>(t)]; }
  bool HasJunkmanMarker(PerformancePartType t) const {
    return (junkman_mask >> static_cast<std::uint32_t>(t)) & 1u;
  }

  static constexpr bool plain = true;
  static constexpr std::string_view type_name = "vek::VehicleCustomization";
  static constexpr auto fields() {
    using quorvex::field;
    using T = VehicleCustomization;
    return quorvex::fields(field("visual_parts", &T::visual_parts), field("opaque_278", &T::opaque_278),
                           field("part_levels", &T::part_levels), field("junkman_mask", &T::junkman_mask),
                           field("tuning", &T::tuning), field("opaque_340", &T::opaque_340),
                           field("preset", &T::preset), field("opaque_404", &T::opaque_404));
  }
};
static_assert(quorvex::fixed_size<VehicleCustomization>() == 408);

}  // namespace vek
