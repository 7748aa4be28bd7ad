/*
 * Loads the tuning price file. It reads the file whole, parses it as one JSON object of part name
 * to price list, and fills the map in place, so whatever was read before an error stays. Any error
 * is caught and logged, and the partial or empty map is returned.
 */
#include "career/TieredTuningPrices.h"
#include "wire/Vyjson.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <spdlog/logger.h>
#include <nlohmann/json.hpp>

namespace vek::career {

namespace {

std::uint32_t ReadPrice(const nlohmann::json& element) {
  if (!element.is_number()) throw std::runtime_error("price is not a number: " + vyjson::dump(element));
  return element.get<std::uint32_t>();
}

void ReadPrices(std::string_view path, TieredTuningPrices& prices) {
  std::ifstream file{std::string(path), std::ios::binary};
  if (!file) throw std::runtime_error("Tuning tiered prices file not found");
  std::stringstream text;
  text << file.rdbuf();
  // An empty file gets a message of its own rather than a parse error.
  if (text.str().empty()) throw std::runtime_error("Tuning tiered prices file empty");
  const auto document = vyjson::parse(text.str());
  if (!document.is_object()) throw std::runtime_error("Tuning tiered prices file is not one object");
  for (const auto& [part, list] : document.items()) {
    // The entry is created before its value is checked, so a part whose value is not a list still
    // ends up in the result with an empty list.
    auto& tiers = prices[part];
    if (!list.is_array()) throw std::runtime_error("prices of '" + part + "' are not a list");
    // A bad element throws mid-list and leaves that part with the prices before it: [100, "x",
    // 300] keeps [100], and later parts are not read.
    for (const auto& element : list) tiers.push_back(ReadPrice(element));
  }
}

}  // namespace

TieredTuningPrices LoadTieredTuningPrices(std::string_view path, spdlog::logger& logger) {
  TieredTuningPrices prices;
  try {
    ReadPrices(path, prices);
    // The count logged is of parts, not of prices.
    logger.info("vek::OnlineCareerService => Loaded {} tiered tuning price lists from path '{}'",
                prices.size(), path);
  } catch (const std::exception& e) {
    logger.error("vek::OnlineCareerService => Failed to load TieringTuningPrices at path '{}': {}", path,
                 e.what());
  }
  return prices;
}

}  // namespace vek::career
