#pragma once
// A vehicle that can be bought new, as the career backend lists it.
#include <cstdint>
#include <string>
#include <vector>

namespace vek::career {

struct StockVehicleRecord {
  std::int32_t id = 0;
  std::string model;
  std::vector<std::uint8_t> customization;  // sent as base64 text
  std::string category = "default";
  std::uint32_t price = 0;  // in in-game money
};

}  // namespace vek::career
