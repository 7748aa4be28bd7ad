#pragma once
// What a garage change costs and the block it leaves, worked out from the stored vehicle and the
// server's price lists alone. The client's prices, trade-ins, old levels and maximum level are
// never used for money: a client that could choose them could buy any part at the cheapest tier
// or be paid for parts it never had.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "career/ServiceResponse.h"
#include "career/TieredTuningPrices.h"
#include "wire/PerformanceTuning.h"
#include "wire/packets/career.h"

namespace vek::career {

// The stored customization block of a career vehicle; any other length is a broken record.
inline constexpr std::size_t kCustomizationBlockSize = 408;
inline constexpr std::string_view kInvalidRecordText = "Invalid internal record data";

struct CustomizationPlan {
  std::vector<std::uint8_t> block;  // the block to store
  std::int64_t cost = 0;            // above zero taken from the player, below zero paid to the player
  std::vector<std::string> junkman_markers;  // one marker to consume per junkman part, in item order
};

// Prices the change against the stored block. Refuses (InvalidData) a level outside its price
// list, a part type above NOS, a slot or part type changed twice, and a total the money
// operations cannot carry; refuses (InternalError) a stored block of the wrong length. A slot
// without a price list name, or a list the price file lacks, raises std::out_of_range.
ServiceResponse<CustomizationPlan> PriceCustomization(
    const std::vector<std::uint8_t>& stored,
    const std::vector<packets::career::VisualCustomizationItem>& visual,
    const std::vector<packets::career::PerformanceCustomizationItem>& performance,
    const TieredTuningPrices& prices);

// The stored block with its seven tuning values replaced and every other byte as it was.
ServiceResponse<std::vector<std::uint8_t>> ApplyTuning(const std::vector<std::uint8_t>& stored,
                                                       const PerformanceTuning& tuning);

}  // namespace vek::career
