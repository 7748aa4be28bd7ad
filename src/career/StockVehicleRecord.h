#pragma once
// A vehicle that can be bought new, as the career backend lists it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wire/Record.h"

namespace vek::career {

struct StockVehicleRecord {
  std::int32_t id = 0;
  std::string model;
  std::vector<std::uint8_t> customization;  // sent as base64 text
  std::string category = "default";
  std::uint32_t price = 0;  // in in-game money

  static constexpr std::string_view type_name = "vek::career::StockVehicleRecord";
  static constexpr auto fields() {
    using quorvex::field;
    using T = StockVehicleRecord;
    return quorvex::fields(field("id", &T::id), field("model", &T::model),
                           field("customization", &T::customization), field("category", &T::category),
                           field("price", &T::price));
  }
  friend bool operator==(const StockVehicleRecord&, const StockVehicleRecord&) = default;
};

}  // namespace vek::career
