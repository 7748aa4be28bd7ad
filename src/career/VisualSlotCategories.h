#pragma once
// The price category of each visual part slot, for the career's part pricing.
#include <cstdint>
#include <string>

namespace vek::career {

// The category of a visual slot index. A slot without one (the base part among them) throws
// std::out_of_range with the text "invalid unordered_map<K, T> key".
const std::string& VisualSlotCategory(std::uint8_t slot);

}  // namespace vek::career
