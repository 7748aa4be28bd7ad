// Pricing a garage change from the stored block and the server's price lists: what is charged or
// paid, what block is stored, and what is refused, including what a cheating client sends.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "career/CustomizationPricing.h"

namespace vek::test {
namespace {
namespace customization_pricing_test {

using career::CustomizationPlan;
using career::ServiceErrorType;
using career::ServiceResponse;
using packets::career::PerformanceCustomizationItem;
using packets::career::VisualCustomizationItem;

// Performance part types as the items carry them; LevelOffset turns each into the offset of its
// stored level.
constexpr std::uint32_t kTires = 0;
constexpr std::uint32_t kEngine = 4;
// Visual slot numbers as VisualCustomizationItem::index; SlotOffset turns each into the offset of
// the part number fitted there, so the hood's 63 is byte 126.
constexpr std::uint8_t kBodykitSlot = 23;
constexpr std::uint8_t kSpoilerSlot = 44;
constexpr std::uint8_t kHoodSlot = 63;
// Above the largest signed 32-bit number, 2,147,483,647, yet it still fits a std::uint32_t.
constexpr std::uint32_t kHugePrice = 4'000'000'000u;

constexpr std::uint8_t kRoofScoopSlot = 62;
constexpr std::uint8_t kRimsSlot = 66;

// Prices per tier, with index 0 the bare tier. The cases derive every cost from these lists, and
// the expected figures take back a quarter of the fitted tier's price as trade-in, so engine level
// 1 at 100 gives 25 back.
const career::TieredTuningPrices kPrices = {
    {"bodykits", {0, 1000, 2500}},   {"spoilers", {0, kHugePrice}},
    {"roofscoops", {0, 2147483647}}, {"rims", {0, 100, 40000}},
    {"hoods", {0, kHugePrice}},      {"engine", {0, 100, 200, 400, 800, 1600}},  // levels 0..4
    {"tires", {0, 50, 100, 150}},                                                // levels 0..2
};

// An all-zero stored block of the size pricing accepts: every slot empty and every level 0.
std::vector<std::uint8_t> Block() {
  return std::vector<std::uint8_t>(career::kCustomizationBlockSize);
}

// Reads and writes go through memcpy in the host's byte order, so any offset works without
// alignment; the offset plus the value's size must lie inside the block.
template <class T>
T Read(const std::vector<std::uint8_t>& block, std::size_t offset) {
  T value;
  std::memcpy(&value, block.data() + offset, sizeof value);
  return value;
}

template <class T>
void Write(std::vector<std::uint8_t>& block, std::size_t offset, T value) {
  std::memcpy(block.data() + offset, &value, sizeof value);
}

// Each visual slot keeps a 16-bit part number, so slot 23 sits at byte 46.
std::size_t SlotOffset(std::uint8_t slot) {
  return 2 * std::size_t{slot};
}
// Each performance type keeps a 32-bit level from byte 280 on, so the engine's level, type 4, sits
// at byte 296.
std::size_t LevelOffset(std::uint32_t type) {
  return 280 + 4 * std::size_t{type};
}
// Byte offset of the 32-bit junkman mask; tires, type 0, sets bit value 1 there.
constexpr std::size_t kJunkmanMask = 308;

// The stored car: bodykit part 5 fitted, engine at level 1.
std::vector<std::uint8_t> StoredCar() {
  auto block = Block();
  Write<std::uint16_t>(block, SlotOffset(kBodykitSlot), 5);
  Write<std::int32_t>(block, LevelOffset(kEngine), 1);
  // Bytes from 340 to the end get their own offset truncated to 8 bits, so a test that compares
  // whole blocks sees it if any of them is moved or zeroed.
  for (std::size_t i = 340; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
  return block;
}

// Rims part 5 fitted and nothing else, for the case where the trade-in meets the rims' cheapest
// price.
std::vector<std::uint8_t> StoredRims() {
  auto block = Block();
  Write<std::uint16_t>(block, SlotOffset(kRimsSlot), 5);
  return block;
}

VisualCustomizationItem Visual(std::uint8_t slot, std::uint16_t old_value, std::uint16_t new_value,
                               std::uint32_t old_level, std::uint32_t new_level) {
  VisualCustomizationItem item;
  item.index = slot;
  item.new_name = "PART";
  item.old_value = old_value;
  item.new_value = new_value;
  item.old_level = old_level;
  item.new_level = new_level;
  item.price = 1;  // the client's figures, never used
  // A trade-in this large would turn every change into a payout, so each expected cost also shows
  // that this figure is ignored.
  item.trade_in = 1'000'000;
  return item;
}

PerformanceCustomizationItem Performance(std::uint32_t type, std::uint32_t old_level, std::uint32_t new_level,
                                         std::uint32_t max_level = 3, bool junkman = false) {
  PerformanceCustomizationItem item;
  item.type = type;
  item.old_level = old_level;
  item.new_level = new_level;
  item.price = 1;
  item.trade_in = 1'000'000;
  // A maximum named by the client; client_chosen_maximum_is_ignored shows that a million here
  // changes neither the price nor the top level allowed.
  item.vehicle_max_upgrade_level = max_level;
  item.junkman = junkman;
  return item;
}

// One table row: the stored block and the client's items go in, and out comes either the expected
// cost or, when cost is empty, the expected error kind and message.
struct PricingCase {
  const char* name;
  std::vector<std::uint8_t> stored;
  std::vector<VisualCustomizationItem> visual;
  std::vector<PerformanceCustomizationItem> performance;
  std::optional<std::int64_t> cost;  // none: refused
  ServiceErrorType refusal = ServiceErrorType::InvalidData;
  std::string message{};
};

// Lets gtest print a failing row by its name instead of its byte vectors.
void PrintTo(const PricingCase& c, std::ostream* os) {
  *os << c.name;
}

class Pricing : public testing::TestWithParam<PricingCase> {};

// Prices the row against kPrices. A priced row must not fail and must cost exactly the figure; a
// refused one must fail with that error kind and message, compared as an optional string so a
// missing message fails too.
void ExpectPricedOrRefused(const PricingCase& c) {
  const auto plan = career::PriceCustomization(c.stored, c.visual, c.performance, kPrices);
  if (c.cost) {
    ASSERT_FALSE(plan.failed) << plan.message.value_or("");
    EXPECT_EQ(plan.data->cost, *c.cost);
  } else {
    ASSERT_TRUE(plan.failed);
    EXPECT_EQ(plan.error, c.refusal);
    EXPECT_EQ(plan.message, c.message);
  }
}

TEST_P(Pricing, ChargesFromTheServersListsOrRefuses) {
  ExpectPricedOrRefused(GetParam());
}

// Outside the table: every test program of this folder builds the whole table as it starts, once
// for each of its tests, and copying this list there cost each of them a second.
TEST(PricingOfALongList, OneSlotChangedOverAndOverIsRefused) {
  // 65,536 items all name bodykit slot 23. The expected message names the slot as changed twice,
  // so the refusal comes from the repeat, not from the count.
  ExpectPricedOrRefused(
      PricingCase{"many_items_for_one_slot",
                  StoredCar(),
                  std::vector<VisualCustomizationItem>(65'536, Visual(kBodykitSlot, 5, 5, 0, 0)),
                  {},
                  std::nullopt,
                  ServiceErrorType::InvalidData,
                  "Invalid visual part data (slot 23 changed twice)"});
}

// Worked figures: visual_upgrade fits bodykit tier 2 at 2500 less a quarter of tier 1's 1000, so
// 2250. visual_trade_in_at_most_the_cheapest_price would get 40000 / 4 back but is held to the
// rims' 100, so 39900. inflated_old_level_of_unfitted_visual_part claims part 9 where 5 is fitted,
// so it pays tier 1's 1000 with no credit. Names become test names, so each must stay unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Career, Pricing,
    testing::Values(
        PricingCase{"visual_upgrade", StoredCar(), {Visual(kBodykitSlot, 5, 6, 1, 2)}, {}, 2250},
        // The block keeps no tier of a visual part, so its trade-in lowers a price but never pays.
        PricingCase{"visual_downgrade_pays_nothing", StoredCar(), {Visual(kBodykitSlot, 5, 6, 2, 0)}, {}, 0},
        PricingCase{"performance_upgrade", StoredCar(), {}, {Performance(kEngine, 1, 3)}, 400 - 100 / 4},
        PricingCase{
            "performance_downgrade_with_trade_in", StoredCar(), {}, {Performance(kEngine, 1, 0)}, -25},
        PricingCase{"empty_change", StoredCar(), {}, {}, 0},
        PricingCase{"junkman_part_costs_nothing", StoredCar(), {}, {Performance(kTires, 0, 2, 3, true)}, 0},
        PricingCase{"visual_level_equal_to_list_size",
                    StoredCar(),
                    {Visual(kBodykitSlot, 5, 6, 1, 3)},
                    {},
                    std::nullopt,
                    ServiceErrorType::InvalidData,
                    "Invalid new_level on part 'PART' (3 > 3)"},
        PricingCase{"visual_old_level_outside_list",
                    StoredCar(),
                    {Visual(kBodykitSlot, 5, 6, 7, 1)},
                    {},
                    std::nullopt,
                    ServiceErrorType::InvalidData,
                    "Invalid old_level on part 'PART' (7 > 3)"},
        PricingCase{"performance_type_above_nos",
                    StoredCar(),
                    {},
                    {Performance(7, 0, 1)},
                    std::nullopt,
                    ServiceErrorType::InvalidData,
                    "Invalid performance part data"},
        PricingCase{"stored_block_of_wrong_length",
                    std::vector<std::uint8_t>(407),
                    {},
                    {},
                    std::nullopt,
                    ServiceErrorType::InternalError,
                    "Invalid internal record data"},
        PricingCase{"empty_stored_block",
                    {},
                    {},
                    {},
                    std::nullopt,
                    ServiceErrorType::InternalError,
                    "Invalid internal record data"},
        // Abuse: a client's own maximum level neither lowers a tier nor reaches past the list.
        PricingCase{"client_chosen_maximum_is_ignored",
                    StoredCar(),
                    {},
                    {Performance(kEngine, 1, 3, 1'000'000)},
                    400 - 100 / 4},
        PricingCase{"level_above_the_lists_top",
                    StoredCar(),
                    {},
                    {Performance(kEngine, 1, 5, 1'000'000)},
                    std::nullopt,
                    ServiceErrorType::InvalidData,
                    "Invalid new_level on part 'Engine' (5 > 4)"},
        PricingCase{"negative_level",
                    StoredCar(),
                    {},
                    {Performance(kEngine, 1, 0xFFFFFFFFu)},
                    std::nullopt,
                    ServiceErrorType::InvalidData,
                    "Invalid new_level on part 'Engine' (4294967295 > 4)"},
        // Abuse: the trade-in follows the fitted part, not the claimed one.
        PricingCase{"inflated_performance_old_level", StoredCar(), {}, {Performance(kEngine, 4, 0)}, -25},
        PricingCase{"inflated_old_level_of_unfitted_visual_part",
                    StoredCar(),
                    {Visual(kBodykitSlot, 9, 6, 2, 1)},
                    {},
                    1000},
        PricingCase{"one_part_type_twice",
                    StoredCar(),
                    {},
                    {Performance(kEngine, 1, 0), Performance(kEngine, 0, 0)},
                    std::nullopt,
                    ServiceErrorType::InvalidData,
                    "Invalid performance part data"},
        // The backend keeps balances as signed 32-bit numbers: one spoiler of 4,000,000,000 would
        // read there as a negative amount.
        PricingCase{"one_price_beyond_a_signed_balance",
                    StoredCar(),
                    {Visual(kSpoilerSlot, 0, 1, 0, 1)},
                    {},
                    std::nullopt,
                    ServiceErrorType::InvalidData,
                    "Invalid total cost (4000000000)"},
        PricingCase{"largest_signed_balance_is_carried",
                    StoredCar(),
                    {Visual(kRoofScoopSlot, 0, 1, 0, 1)},
                    {},
                    2147483647},
        // An empty slot holds no part to take back, whatever tier the client names.
        PricingCase{"visual_part_on_an_empty_slot_gets_no_trade_in",
                    Block(),
                    {Visual(kBodykitSlot, 0, 6, 2, 1)},
                    {},
                    1000},
        // The stored block keeps no tier: the credit never exceeds the slot's cheapest price.
        PricingCase{"visual_trade_in_at_most_the_cheapest_price",
                    StoredRims(),
                    {Visual(kRimsSlot, 5, 6, 2, 2)},
                    {},
                    40000 - 100},
        PricingCase{"total_beyond_what_money_carries",
                    StoredCar(),
                    {Visual(kSpoilerSlot, 0, 1, 0, 1), Visual(kHoodSlot, 0, 1, 0, 1)},
                    {},
                    std::nullopt,
                    ServiceErrorType::InvalidData,
                    "Invalid total cost (8000000000)"}),
    [](const auto& info) { return std::string(info.param.name); });

// One visual and one performance change together: only the bodykit's part number and the engine's
// level change, and the bytes from 340 on, filled by StoredCar, show that nothing else is touched.
TEST(PricingBlock, StoresTheNewPartsAndKeepsEveryOtherByte) {
  const auto stored = StoredCar();
  const auto plan = career::PriceCustomization(stored, {Visual(kBodykitSlot, 5, 6, 1, 2)},
                                               {Performance(kEngine, 1, 3)}, kPrices);
  ASSERT_FALSE(plan.failed);
  auto expected = stored;
  Write<std::uint16_t>(expected, SlotOffset(kBodykitSlot), 6);
  Write<std::int32_t>(expected, LevelOffset(kEngine), 3);
  EXPECT_EQ(plan.data->block, expected);
  EXPECT_TRUE(plan.data->junkman_markers.empty());
}

// With no items, the stored block comes back unchanged.
TEST(PricingBlock, EmptyChangeKeepsTheBlock) {
  const auto stored = StoredCar();
  const auto plan = career::PriceCustomization(stored, {}, {}, kPrices);
  ASSERT_FALSE(plan.failed);
  EXPECT_EQ(plan.data->block, stored);
}

// Tires stored at level 1 and bought from 1 to 2 at the junkman: the mask gets bit value 1 for
// type 0, the stored level stays 1, and one marker names the part.
TEST(PricingBlock, JunkmanPartSetsItsMaskBitAndUsesOneMarker) {
  auto stored = StoredCar();
  Write<std::int32_t>(stored, LevelOffset(kTires), 1);
  const auto plan = career::PriceCustomization(stored, {}, {Performance(kTires, 1, 2, 3, true)}, kPrices);
  ASSERT_FALSE(plan.failed);
  EXPECT_EQ(Read<std::uint32_t>(plan.data->block, kJunkmanMask), 1u);
  EXPECT_EQ(Read<std::int32_t>(plan.data->block, LevelOffset(kTires)), 1);
  EXPECT_EQ(plan.data->junkman_markers, std::vector<std::string>{"Tires"});
}

// Slot 0 and performance type 1 have no list in kPrices; for these, pricing throws
// std::out_of_range rather than returning a refused plan.
TEST(PricingBlock, SlotWithoutPriceListRaises) {
  EXPECT_THROW(career::PriceCustomization(StoredCar(), {Visual(0, 0, 1, 0, 0)}, {}, kPrices),
               std::out_of_range);
  EXPECT_THROW(career::PriceCustomization(StoredCar(), {}, {Performance(1, 0, 1)}, kPrices),
               std::out_of_range);
}

// The seven tuning values take bytes 312 to 339, the first at 312 and the last at 336; bytes
// before 312 and from 340 on must come back equal.
TEST(Tuning, RewritesOnlyTheTuningBytes) {
  const auto stored = StoredCar();
  const PerformanceTuning tuning{0.5f, -0.25f, 1, -1, 0.125f, 0.75f, -0.5f};
  const auto block = career::ApplyTuning(stored, tuning);
  ASSERT_FALSE(block.failed);
  ASSERT_EQ(block.data->size(), stored.size());
  EXPECT_TRUE(std::equal(stored.begin(), stored.begin() + 312, block.data->begin()));
  EXPECT_TRUE(std::equal(stored.begin() + 340, stored.end(), block.data->begin() + 340));
  EXPECT_EQ(Read<float>(*block.data, 312), 0.5f);
  EXPECT_EQ(Read<float>(*block.data, 336), -0.5f);
}

// An empty block gets the same internal refusal that pricing gives a stored block of the wrong
// length.
TEST(Tuning, RefusesABlockOfTheWrongLength) {
  const auto block = career::ApplyTuning({}, PerformanceTuning{});
  ASSERT_TRUE(block.failed);
  EXPECT_EQ(block.error, ServiceErrorType::InternalError);
  EXPECT_EQ(block.message, "Invalid internal record data");
}

}  // namespace customization_pricing_test
}  // namespace
}  // namespace vek::test
