#pragma once
// A small vehicle fingerprint pack for world tests: two models that share one reference attribute
// record, {"mass": 2, "speed": 1}.
#include <cstdint>
#include <filesystem>
#include <string>

namespace vek::test {

inline constexpr std::uint32_t kModelA = 0x1111;
inline constexpr std::uint32_t kModelB = 0x2222;
inline constexpr const char* kModelAName = "car_a";
inline constexpr const char* kModelBName = "car_b";

// Writes the pack into folder; returns its path.
std::string WriteFingerprintPack(const std::filesystem::path& folder);

}  // namespace vek::test
