#pragma once
#include <cstdint>
#include <string_view>

namespace vek {

// The kind of a performance part; u32 on the wire.
enum class PerformancePartType : std::uint32_t {
  Tires = 0,
  Brakes = 1,
  Chassis = 2,
  Transmission = 3,
  Engine = 4,
  Induction = 5,
  NOS = 6,
};

inline constexpr std::uint32_t kPerformancePartTypeCount = 7;

// "Tires" ... "NOS", "Max" for 7, and the empty text above that.
std::string_view PerformancePartTypeName(std::uint32_t type);
inline std::string_view PerformancePartTypeName(PerformancePartType type) {
  return PerformancePartTypeName(static_cast<std::uint32_t>(type));
}

}  // namespace vek
