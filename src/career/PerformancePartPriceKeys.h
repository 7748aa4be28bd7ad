#pragma once
// The price-list key of each performance part type, for the career's part pricing.
#include <cstdint>
#include <string>

namespace vek::career {

// The key of a PerformancePartType value. A value without one throws std::out_of_range with
// the text "invalid unordered_map<K, T> key", which the pricing passes on as it stands.
const std::string& PerformancePartPriceKey(std::uint32_t type);

}  // namespace vek::career
