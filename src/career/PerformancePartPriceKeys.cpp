/*
 * Maps performance part type numbers 0 through 6 to price-list keys through a static table built
 * once, on first use. PerformancePartPriceKey looks a number up and throws out_of_range with the
 * shared lookup text when it has no entry; 7, for example, throws.
 */
#include "career/PerformancePartPriceKeys.h"

#include <stdexcept>
#include <unordered_map>

#include "career/PartLookupError.h"

namespace vek::career {

namespace {

const std::unordered_map<std::uint32_t, std::string>& Table() {
  static const std::unordered_map<std::uint32_t, std::string> table = {
      {0, "tires"},  {1, "brakes"},    {2, "chassis"}, {3, "transmission"},
      {4, "engine"}, {5, "induction"}, {6, "nos"},
  };
  return table;
}

}  // namespace

const std::string& PerformancePartPriceKey(std::uint32_t type) {
  const auto& table = Table();
  const auto it = table.find(type);
  if (it == table.end()) throw std::out_of_range(kPartLookupErrorText);
  return it->second;
}

}  // namespace vek::career
