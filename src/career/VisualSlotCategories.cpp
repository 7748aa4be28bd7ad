/*
 * Maps each visual slot index to its price category. The lookup table is built once, from
 * inclusive slot ranges; a slot outside every range throws.
 */
#include "career/VisualSlotCategories.h"

#include <stdexcept>
#include <unordered_map>

#include "career/PartLookupError.h"

namespace vek::career {

namespace {

struct SlotRange {
  std::uint8_t first;
  std::uint8_t last;  // inclusive
  const char* category;
};

// Ranges may share a category (decals covers 70 to 75 and 83 to 130) and need not be in order.
// Overlapping ranges would keep the first category, since emplace does not overwrite.
constexpr SlotRange kRanges[] = {
    {23, 23, "bodykits"}, {44, 44, "spoilers"}, {62, 62, "roofscoops"}, {63, 63, "hoods"},
    {66, 67, "rims"},     {70, 75, "decals"},   {83, 130, "decals"},    {76, 76, "paint"},
    {77, 77, "vinyls"},   {78, 78, "rimpaint"}, {79, 82, "vinylpaint"}, {131, 131, "windowtint"},
    {132, 135, "huds"},
};

const std::unordered_map<std::uint8_t, std::string>& Table() {
  // The function-local static is built on first use, and the language makes that initialisation
  // happen once even across threads.
  static const std::unordered_map<std::uint8_t, std::string> table = [] {
    std::unordered_map<std::uint8_t, std::string> t;
    for (const auto& r : kRanges) {
      // The counter is unsigned rather than uint8_t, so a range ending at 255 would still stop;
      // slots 66 and 67 both map to rims.
      for (unsigned slot = r.first; slot <= r.last; ++slot)
        t.emplace(static_cast<std::uint8_t>(slot), r.category);
    }
    return t;
  }();
  return table;
}

}  // namespace

const std::string& VisualSlotCategory(std::uint8_t slot) {
  const auto& table = Table();
  const auto it = table.find(slot);
  if (it == table.end()) throw std::out_of_range(kPartLookupErrorText);
  return it->second;
}

}  // namespace vek::career
