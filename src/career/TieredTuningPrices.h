#pragma once
// The tiered prices of tuning parts: a part name to its prices, lowest tier first.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <spdlog/fwd.h>

namespace vek::career {

using TieredTuningPrices = std::unordered_map<std::string, std::vector<std::uint32_t>>;

inline constexpr std::string_view kTieredTuningPricesPath = "./default-tuning-prices.json";

// Logs the outcome. A failure keeps the lists read before it: a price file broken half-way
// prices what it could, and the server starts either way.
TieredTuningPrices LoadTieredTuningPrices(std::string_view path, spdlog::logger& logger);

}  // namespace vek::career
