#include "career/CustomizationPricing.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "career/CareerMoney.h"
#include "career/PerformancePartPriceKeys.h"
#include "career/VisualSlotCategories.h"
#include "wire/Endian.h"
#include "wire/PerformancePartType.h"
#include "wire/VehicleCustomization.h"

namespace vek::career {

namespace {

using packets::career::PerformanceCustomizationItem;
using packets::career::VisualCustomizationItem;

// Where the block keeps what the pricing reads and writes.
constexpr std::size_t kVisualSlotsOffset = 0;
constexpr std::size_t kPartLevelsOffset = 280;
constexpr std::size_t kJunkmanMaskOffset = 308;
constexpr std::size_t kTuningOffset = 312;

// An old part is taken back at a quarter of its price.
constexpr std::uint32_t kTradeInDivisor = 4;

// The largest total one change may move either way: what one money call can carry.
constexpr std::int64_t kMaxSettledAmount = kMaxCareerMoneyAmount;

// The stored values of a visual slot that holds no part.
constexpr std::int16_t kNoPart = 0;
constexpr std::int16_t kNoPartEither = -1;

// The most a visual part may be taken back for: the block records which part a slot holds but not
// its tier, so any credit above the cheapest priced tier would be the client's word. A zero entry
// is the stock part, which is never bought.
std::int64_t VisualTradeInCap(const std::vector<std::uint32_t>& list) {
  std::int64_t cheapest = 0;
  for (const std::uint32_t price : list) {
    if (price != 0 && (cheapest == 0 || price < cheapest)) cheapest = price;
  }
  return cheapest;
}

// The junkman marker of each performance part type, by type.
constexpr std::array<const char*, kPerformancePartTypeCount> kJunkmanMarkers = {
    "Tires", "Brakes", "Chassis", "Transmission", "Engine", "Induction", "NOS"};

const std::vector<std::uint32_t>& PriceList(const TieredTuningPrices& prices, const std::string& name) {
  return prices.at(name);  // a list the price file lacks raises, like a slot without a name
}

// The top level a performance part can reach on the list, and so the tier of every level: the
// top level is priced at the list's last-but-one entry, as the garage prices a fully upgradable
// car, and level L at entry L. The client's own maximum is not used: a larger one would map every
// level onto the cheapest entries.
std::optional<std::size_t> PerformancePriceIndex(std::int64_t level, std::size_t list_size) {
  if (level == 0) return list_size > 0 ? std::optional<std::size_t>(0) : std::nullopt;
  const std::int64_t top_level = static_cast<std::int64_t>(list_size) - 2;
  if (level < 0 || level > top_level) return std::nullopt;
  return static_cast<std::size_t>(level);
}

std::int64_t TopPerformanceLevel(std::size_t list_size) {
  return static_cast<std::int64_t>(list_size) - 2;
}

template <class T>
ServiceResponse<T> Invalid(std::string text) {
  return {ServiceErrorType::InvalidData, std::move(text)};
}

}  // namespace

ServiceResponse<CustomizationPlan> PriceCustomization(
    const std::vector<std::uint8_t>& stored, const std::vector<VisualCustomizationItem>& visual,
    const std::vector<PerformanceCustomizationItem>& performance, const TieredTuningPrices& prices) {
  if (stored.size() != kCustomizationBlockSize) {
    return {ServiceErrorType::InternalError, std::string(kInvalidRecordText)};
  }
  CustomizationPlan plan;
  plan.block = stored;
  std::uint8_t* block = plan.block.data();

  std::array<bool, kVisualPartSlots> slot_changed{};
  for (const VisualCustomizationItem& item : visual) {
    const auto& list = PriceList(prices, VisualSlotCategory(item.index));
    if (item.new_level >= list.size()) {
      return Invalid<CustomizationPlan>(fmt::format("Invalid new_level on part '{}' ({} > {})", item.new_name,
                                                    item.new_level, list.size()));
    }
    if (item.old_level >= list.size()) {
      return Invalid<CustomizationPlan>(fmt::format("Invalid old_level on part '{}' ({} > {})", item.new_name,
                                                    item.old_level, list.size()));
    }
    // One change per slot: a second one would be priced against a part the first just fitted.
    if (slot_changed[item.index]) {
      return Invalid<CustomizationPlan>(
          fmt::format("Invalid visual part data (slot {} changed twice)", item.index));
    }
    slot_changed[item.index] = true;
    std::uint8_t* slot = block + kVisualSlotsOffset + 2 * std::size_t{item.index};
    // The block records which part a slot holds but not its tier, so the old tier stays the
    // client's word: it may lower the new part's price by at most the cheapest tier, never pay
    // out, or swapping a part back and forth would mint money. And only a part really fitted is
    // taken back: an empty slot gives nothing.
    const auto held = static_cast<std::int16_t>(quorvex::load_le<std::uint16_t>(slot));
    const bool fitted =
        held == static_cast<std::int16_t>(item.old_value) && held != kNoPart && held != kNoPartEither;
    const std::int64_t trade_in =
        fitted ? std::min<std::int64_t>(list[item.old_level] / kTradeInDivisor, VisualTradeInCap(list)) : 0;
    plan.cost += std::max<std::int64_t>(0, std::int64_t{list[item.new_level]} - trade_in);
    quorvex::store_le<std::uint16_t>(slot, item.new_value);
  }

  std::uint32_t junkman_mask = quorvex::load_le<std::uint32_t>(block + kJunkmanMaskOffset);
  std::array<bool, kPerformancePartTypeCount> type_changed{};
  for (const PerformanceCustomizationItem& item : performance) {
    if (item.type >= kPerformancePartTypeCount || type_changed[item.type]) {
      return Invalid<CustomizationPlan>("Invalid performance part data");
    }
    type_changed[item.type] = true;
    if (item.junkman) {
      junkman_mask |= 1u << item.type;
      plan.junkman_markers.emplace_back(kJunkmanMarkers[item.type]);
      continue;
    }
    const auto& list = PriceList(prices, PerformancePartPriceKey(item.type));
    const auto new_index = PerformancePriceIndex(item.new_level, list.size());
    if (!new_index) {
      return Invalid<CustomizationPlan>(fmt::format("Invalid new_level on part '{}' ({} > {})",
                                                    PerformancePartTypeName(item.type), item.new_level,
                                                    TopPerformanceLevel(list.size())));
    }
    std::uint8_t* level = block + kPartLevelsOffset + 4 * std::size_t{item.type};
    // The fitted level is the stored one, whatever the client says it was.
    const auto old_index = PerformancePriceIndex(quorvex::load_le<std::int32_t>(level), list.size());
    const std::int64_t trade_in = old_index ? list[*old_index] / kTradeInDivisor : 0;
    plan.cost += std::int64_t{list[*new_index]} - trade_in;
    quorvex::store_le<std::int32_t>(level, static_cast<std::int32_t>(item.new_level));
  }
  quorvex::store_le<std::uint32_t>(block + kJunkmanMaskOffset, junkman_mask);

  if (plan.cost > kMaxSettledAmount || plan.cost < -kMaxSettledAmount) {
    return Invalid<CustomizationPlan>(fmt::format("Invalid total cost ({})", plan.cost));
  }
  return ServiceResponse(std::move(plan));
}

ServiceResponse<std::vector<std::uint8_t>> ApplyTuning(const std::vector<std::uint8_t>& stored,
                                                       const PerformanceTuning& tuning) {
  if (stored.size() != kCustomizationBlockSize) {
    return {ServiceErrorType::InternalError, std::string(kInvalidRecordText)};
  }
  std::vector<std::uint8_t> block = stored;
  const std::array<float, 7> values = {tuning.steering,    tuning.handling,     tuning.brakes,
                                       tuning.ride_height, tuning.aerodynamics, tuning.nos,
                                       tuning.induction};
  for (std::size_t i = 0; i < values.size(); ++i) {
    quorvex::store_le<float>(block.data() + kTuningOffset + 4 * i, values[i]);
  }
  return ServiceResponse(std::move(block));
}

}  // namespace vek::career
