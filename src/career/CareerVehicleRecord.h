#pragma once
// A vehicle a player owns, with its customization block of whatever length the backend sent.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wire/Record.h"

namespace vek::career {

struct CareerVehicleRecord {
  std::int32_t id = 0;
  std::int32_t owner_uid = -1;
  std::string model;
  std::vector<std::uint8_t> customization;  // sent as base64 text

  static constexpr std::string_view type_name = "vek::career::CareerVehicleRecord";
  static constexpr auto fields() {
    using quorvex::field;
    using T = CareerVehicleRecord;
    return quorvex::fields(field("id", &T::id), field("owner_uid", &T::owner_uid), field("model", &T::model),
                           field("customization", &T::customization));
  }
  friend bool operator==(const CareerVehicleRecord&, const CareerVehicleRecord&) = default;
};

}  // namespace vek::career
