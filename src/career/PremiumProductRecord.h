/*
 * Describes a premium-shop product with a default for every member. fields() gives quorvex each
 * member with its name, type_name names the record, and the defaulted equality compares the whole
 * record. Prices are unsigned whole numbers.
 */
#pragma once
// A product of the premium shop.
#include <cstdint>
#include <string>
#include <string_view>

#include "wire/Record.h"

namespace vek::career {

struct PremiumProductRecord {
  std::int32_t id = 0;
  bool available = false;
  std::string product_type = "none";
  std::string ui_category = "Miscellaneous";
  std::string ui_name = "Default Product";
  std::string ui_description = "Don't buy this and report it to developers!";
  std::uint32_t premium_price = 0;
  bool igc_purchaseable = false;
  std::uint32_t igc_price = 0;
  std::string internal_data = "{}";  // JSON text, carried unchanged

  static constexpr std::string_view type_name = "vek::career::PremiumProductRecord";
  // Lists all ten members with their name strings, in declaration order. A member added to the
  // struct needs an entry here as well to appear in this list.
  static constexpr auto fields() {
    using quorvex::field;
    using T = PremiumProductRecord;
    return quorvex::fields(field("id", &T::id), field("available", &T::available),
                           field("product_type", &T::product_type), field("ui_category", &T::ui_category),
                           field("ui_name", &T::ui_name), field("ui_description", &T::ui_description),
                           field("premium_price", &T::premium_price),
                           field("igc_purchaseable", &T::igc_purchaseable), field("igc_price", &T::igc_price),
                           field("internal_data", &T::internal_data));
  }
  // Defaulted: two products are equal only when all ten members match, text included.
  friend bool operator==(const PremiumProductRecord&, const PremiumProductRecord&) = default;
};

}  // namespace vek::career
