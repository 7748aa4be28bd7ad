/*
 * Describes an owned product with a default for every member. fields() lists each member with its
 * name for the quorvex record machinery, type_name names the record, and the defaulted equality
 * compares the whole record.
 */
#pragma once
// A product a player owns; roles are owned products of the type "PlayerRole".
#include <cstdint>
#include <string>
#include <string_view>

#include "wire/Record.h"

namespace vek::career {

struct OwnedProductRecord {
  std::int32_t id = 0;
  std::int32_t owner_uid = -1;
  std::string product_type = "none";
  std::string ui_name = "Default Role";
  std::string internal_data = "{}";  // JSON text, carried unchanged
  std::uint32_t premium_buy_price = 0;
  std::uint32_t igc_buy_price = 0;
  float ui_color_r = 1.0f;
  float ui_color_g = 1.0f;
  float ui_color_b = 1.0f;
  float ui_color_a = 1.0f;

  static constexpr std::string_view type_name = "vek::career::OwnedProductRecord";
  // The list pairs each of the eleven members with a name string, in declaration order. A member
  // added to the struct needs an entry here too to appear in this list.
  static constexpr auto fields() {
    using quorvex::field;
    using T = OwnedProductRecord;
    return quorvex::fields(
        field("id", &T::id), field("owner_uid", &T::owner_uid), field("product_type", &T::product_type),
        field("ui_name", &T::ui_name), field("internal_data", &T::internal_data),
        field("premium_buy_price", &T::premium_buy_price), field("igc_buy_price", &T::igc_buy_price),
        field("ui_color_r", &T::ui_color_r), field("ui_color_g", &T::ui_color_g),
        field("ui_color_b", &T::ui_color_b), field("ui_color_a", &T::ui_color_a));
  }
  // Defaulted, so it compares all eleven members in order. The colour floats are compared by exact
  // value.
  friend bool operator==(const OwnedProductRecord&, const OwnedProductRecord&) = default;
};

}  // namespace vek::career
