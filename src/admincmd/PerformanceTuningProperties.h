#pragma once
// The seven performance-tuning values of a vehicle by name, in block order, and the modification
// modes an administrator may apply to one of them.
#include <optional>
#include <string_view>
#include <vector>

#include "wire/PerformanceTuning.h"

namespace vek::server {

class PerformanceTuningProperties {
 public:
  // steering, handling, brakes, ride_height, aerodynamics, nos, induction.
  static std::vector<std::string_view> Names();
  // The value named exactly so (case-sensitive) inside the block, or null.
  static float* Find(PerformanceTuning& tuning, std::string_view name);
  // The new value when mode is applied to the stored value with the typed one; nothing for a mode
  // word that is not known.
  static std::optional<float> Apply(std::string_view mode, float stored, float typed);
};

}  // namespace vek::server
