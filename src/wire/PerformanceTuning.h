#pragma once
#include <cmath>
#include <string_view>

#include "wire/Record.h"

namespace vek {

// The largest absolute value a performance-tuning slider may hold; a vehicle beyond it is refused.
inline constexpr float kTuningBound = 1.0f;

// Whether a spawn accepts the value. Written so that a value that is not a number fails too: a
// plain greater-than test would let it through.
inline bool WithinTuningBound(float value) {
  return std::abs(value) <= kTuningBound;
}

// The seven tuning values of a vehicle, a 28-byte plain block inside VehicleCustomization.
struct PerformanceTuning {
  float steering = 0;
  float handling = 0;
  float brakes = 0;
  float ride_height = 0;
  float aerodynamics = 0;
  float nos = 0;
  float induction = 0;

  static constexpr bool plain = true;
  static constexpr std::string_view type_name = "vek::PerformanceTuning";
  static constexpr auto fields() {
    using quorvex::field;
    using T = PerformanceTuning;
    return quorvex::fields(field("steering", &T::steering), field("handling", &T::handling),
                           field("brakes", &T::brakes), field("ride_height", &T::ride_height),
                           field("aerodynamics", &T::aerodynamics), field("nos", &T::nos),
                           field("induction", &T::induction));
  }
};
static_assert(quorvex::fixed_size<PerformanceTuning>() == 28);

}  // namespace vek
