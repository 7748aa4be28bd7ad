// The career records as they are read from the backend's answers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "career/CareerVehicleReader.h"
#include "career/CareerVehicleRecord.h"
#include "career/OwnedProductRecord.h"
#include "career/PlayerCoreProfileData.h"
#include "career/PlayerMarkerRecord.h"
#include "career/PremiumProductRecord.h"
#include "career/StockVehicleRecord.h"
#include "support/ErrorOf.h"
#include "wire/Vyjson.h"
#include "wire/packets/PlayerMarkerType.h"

namespace {
namespace career_records_test {

using namespace vek::career;
using vek::test::ErrorOf;
using vyjson::json;

// Every from_json failure in these tests begins with this text, then the field name and the JSON
// library's own message; the vehicle readers below throw the library message without it.
const std::string kFieldText = "vyjson::json_serializer.read_object: field '";

// A complete profile document whose values match the expected record at the end of
// ProfileConversions; each case overwrites one key of a fresh copy.
json Profile() {
  return json::parse(R"({"id":3,"username":"a b","cash":500,"bounty":2,"race_bin":9,"show_rap_sheet":true,
    "rap_sheet_case_name":"x","premium_total_spent_usd":1.5,"premium_balance":40,"selected_cid":8})");
}

TEST(CareerRecords, ProfileConversions) {
  struct Case {
    std::string key;
    json value;
    std::uint32_t cash;  // when it reads
    std::string error;   // else
  };
  // A number converts to the unsigned cash by truncation or wrap-around: 12.9 reads as 12, true as
  // 1, and -1 as 2^32 - 1 = 4294967295. A string for cash, or a number for the boolean
  // show_rap_sheet, fails instead, so the cash column of those cases is never compared.
  const std::vector<Case> cases = {
      {"cash", 12.9, 12, ""},
      {"cash", true, 1, ""},
      {"cash", -1, 4294967295u, ""},
      {"cash", "12", 0,
       kFieldText +
           "cash' caught exception - [json.exception.type_error.302] type must be number, but is string"},
      {"show_rap_sheet", 1, 500,
       kFieldText + "show_rap_sheet' caught exception - [json.exception.type_error.302] type must be "
                    "boolean, but is number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " = " + c.value.dump());
    json doc = Profile();
    doc[c.key] = c.value;
    if (c.error.empty()) {
      EXPECT_EQ(vyjson::from_json<PlayerCoreProfileData>(doc).cash, c.cash);
    } else {
      EXPECT_EQ(ErrorOf([&] { vyjson::from_json<PlayerCoreProfileData>(doc); }), c.error);
    }
  }
  // The braced values follow the keys of Profile in order; 1.5 is compared as a float.
  const auto profile = vyjson::from_json<PlayerCoreProfileData>(Profile());
  EXPECT_EQ(profile, (PlayerCoreProfileData{3, "a b", 500, 2, 9, true, "x", 1.5f, 40, 8}));
}

TEST(CareerRecords, EveryKeyIsRequired) {
  json doc = Profile();
  doc.erase("premium_balance");
  // A missing key fails with out_of_range rather than leaving a default in place.
  EXPECT_EQ(ErrorOf([&] { vyjson::from_json<PlayerCoreProfileData>(doc); }),
            kFieldText +
                "premium_balance' caught exception - [json.exception.out_of_range.403] key "
                "'premium_balance' not found");
  const json product = {
      {"id", 1},        {"available", 1},       {"product_type", "x"}, {"ui_category", "c"},
      {"ui_name", "n"}, {"ui_description", ""}, {"premium_price", 1},  {"igc_purchaseable", false},
      {"igc_price", 0}, {"internal_data", "{}"}};
  // Unlike cash, which takes true, the boolean available refuses the number 1.
  EXPECT_EQ(ErrorOf([&] { vyjson::from_json<PremiumProductRecord>(product); }),
            kFieldText +
                "available' caught exception - [json.exception.type_error.302] type must be boolean, but "
                "is number");
}

TEST(CareerRecords, ListsReadNullArraysAndObjects) {
  const json marker = {{"id", 1}, {"owner_uid", 2}, {"enum_type", "Cash"}, {"param", -4}};
  json second = marker;
  second["id"] = 9;
  struct Case {
    std::string name;
    json value;
    std::vector<std::int32_t> ids;
  };
  // A null list reads as empty and an array keeps its order. An object's values are read in the
  // object's key order, so "a" (id 9) comes before "z" (id 1).
  const std::vector<Case> cases = {
      {"null", nullptr, {}},
      {"empty", json::array(), {}},
      {"array", json::array({second, marker}), {9, 1}},
      {"object in key order", json{{"z", marker}, {"a", second}}, {9, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PlayerMarkerRecord> markers;
    vyjson::read_value(c.value, markers);
    std::vector<std::int32_t> ids;
    for (const auto& m : markers) ids.push_back(m.id);
    EXPECT_EQ(ids, c.ids);
  }
  std::vector<PlayerMarkerRecord> bad;
  // One element without id makes the whole read throw, with the field error of that element.
  EXPECT_EQ(ErrorOf([&] {
              vyjson::read_value(json::array({marker, json::object()}), bad);
            }),
            kFieldText + "id' caught exception - [json.exception.out_of_range.403] key 'id' not found");
}

TEST(CareerRecords, MarkerKindsByExactName) {
  using vek::packets::career::PlayerMarkerType;
  using Table = vek::enum_table<PlayerMarkerType>;
  EXPECT_EQ(Table::_from_string("Cash"), PlayerMarkerType::Cash);
  // The test pins Cash to 19; the table also names 21 and has no name for 22.
  EXPECT_EQ(static_cast<int>(Table::_from_string("Cash")), 19);
  // Names match case-sensitively, so "cash" throws.
  EXPECT_THROW(Table::_from_string("cash"), std::exception);
  EXPECT_STREQ(Table::_to_string(static_cast<PlayerMarkerType>(21)), "ImpoundRelease");
  EXPECT_EQ(Table::_to_string(static_cast<PlayerMarkerType>(22)), nullptr);
}

TEST(CareerRecords, Defaults) {
  const OwnedProductRecord owned;
  EXPECT_EQ(owned.owner_uid, -1);
  EXPECT_EQ(owned.product_type, "none");
  EXPECT_EQ(owned.ui_name, "Default Role");
  EXPECT_EQ(owned.internal_data, "{}");
  // Only the sum of the four colour components is pinned.
  EXPECT_EQ(owned.ui_color_r + owned.ui_color_g + owned.ui_color_b + owned.ui_color_a, 4.0f);
  EXPECT_EQ(PlayerMarkerRecord{}.enum_type, "None");
  EXPECT_EQ(PremiumProductRecord{}.ui_description, "Don't buy this and report it to developers!");
  EXPECT_EQ(StockVehicleRecord{}.category, "default");
}

TEST(CareerRecords, VehiclesFailWithTheLibrarysOwnTexts) {
  // price 9.7 is expected to read as 9, and the space and newline around the customization text do
  // not stop it from reading.
  const json car = {
      {"id", 4}, {"model", "m"}, {"customization", " AAEC\n"}, {"category", "premium"}, {"price", 9.7}};
  const auto read = ReadVehicle<StockVehicleRecord>(car);
  EXPECT_EQ(read, (StockVehicleRecord{4, "m", {0, 1, 2}, "premium", 9}));
  json empty = car;
  empty["customization"] = "  ";
  // Customization made of blanks only reads as an empty list rather than failing.
  EXPECT_TRUE(ReadVehicle<StockVehicleRecord>(empty).customization.empty());

  json no_price = car;
  no_price.erase("price");
  // ReadVehicle passes the library's exception text through without the field prefix of from_json.
  EXPECT_EQ(ErrorOf([&] { ReadVehicle<StockVehicleRecord>(no_price); }),
            "[json.exception.out_of_range.403] key 'price' not found");
  json bad_text = car;
  bad_text["customization"] = "AA*C";
  EXPECT_EQ(ErrorOf([&] { ReadVehicle<StockVehicleRecord>(bad_text); }),
            "attempt to decode a value not in base64 char set");
  // A list element that is a number fails inside at(), and a null list reads as empty.
  EXPECT_EQ(ErrorOf([&] { ReadVehicleList<CareerVehicleRecord>(json::array({1})); }),
            "[json.exception.type_error.304] cannot use at() with number");
  EXPECT_TRUE(ReadVehicleList<CareerVehicleRecord>(nullptr).empty());
}

}  // namespace career_records_test
}  // namespace
