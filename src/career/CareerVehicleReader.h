#pragma once
// Vehicle records are read from their declaration like every record, but a failed member
// surfaces as the JSON library's own error, without the field wrapper of the other records, and
// the customization arrives as base64 text.
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "career/CareerBase64.h"
#include "wire/Vyjson.h"

namespace vek::career {

template <quorvex::Record T>
void ReadVehicleRecord(const vyjson::json& j, T& record) {
  quorvex::for_each_field<T>([&](const auto& f) {
    const vyjson::json& member = j.at(std::string(f.name));
    auto& value = record.*(f.member);
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::vector<std::uint8_t>>) {
      value = DecodeCustomizationText(member.template get<std::string>());
    } else {
      vyjson::read_value(member, value);
    }
  });
}

// Walked like any list: null gives none, an object its member values, another value itself once.
template <quorvex::Record T>
std::vector<T> ReadVehicleList(const vyjson::json& j) {
  std::vector<T> vehicles;
  for (const auto& element : j) ReadVehicleRecord(element, vehicles.emplace_back());
  return vehicles;
}

template <quorvex::Record T>
T ReadVehicle(const vyjson::json& j) {
  T record{};
  ReadVehicleRecord(j, record);
  return record;
}

}  // namespace vek::career
