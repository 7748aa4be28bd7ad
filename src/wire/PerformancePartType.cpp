/*
 * Maps a performance-part number to its name.
 */
#include "wire/PerformancePartType.h"

#include <array>

namespace vek {

std::string_view PerformancePartTypeName(std::uint32_t type) {
  static constexpr std::array<std::string_view, 8> kNames = {"Tires",  "Brakes",    "Chassis", "Transmission",
                                                             "Engine", "Induction", "NOS",     "Max"};
  // 7, one past NOS, gives "Max"; 8 and above give the empty view.
  return type < kNames.size() ? kNames[type] : std::string_view{};
}

}  // namespace vek
