// The price keys of performance parts and the price categories of visual slots.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "career/PerformancePartPriceKeys.h"
#include "career/VisualSlotCategories.h"

namespace {
namespace part_names_test {

// Runs fn and returns the message of any std::out_of_range it throws, or "no error" when it
// returns. Other exception types pass through.
template <class Fn>
std::string LookupError(Fn fn) {
  try {
    fn();
  } catch (const std::out_of_range& e) {
    return e.what();
  }
  return "no error";
}

TEST(PartNames, PerformancePartPriceKeys) {
  const std::vector<std::string> keys = {"tires",  "brakes",    "chassis", "transmission",
                                         "engine", "induction", "nos"};
  // Types 0 to 6 map in order, for example 4 to "engine".
  for (std::uint32_t t = 0; t < keys.size(); ++t)
    EXPECT_EQ(vek::career::PerformancePartPriceKey(t), keys[t]) << t;
  // Each type past the last key, up to the largest uint32, makes the lookup throw out_of_range
  // with the message unordered_map::at gives here.
  for (std::uint32_t t : {7u, 8u, 0xFFFFFFFFu}) {
    EXPECT_EQ(LookupError([t] { vek::career::PerformancePartPriceKey(t); }),
              "invalid unordered_map<K, T> key")
        << t;
  }
}

TEST(PartNames, VisualSlotCategories) {
  // Several slots share a category, for example 66 and 67 are both "rims".
  const std::vector<std::pair<int, const char*>> found = {
      {23, "bodykits"}, {44, "spoilers"},    {62, "roofscoops"}, {63, "hoods"},  {66, "rims"},
      {67, "rims"},     {70, "decals"},      {75, "decals"},     {76, "paint"},  {77, "vinyls"},
      {78, "rimpaint"}, {79, "vinylpaint"},  {82, "vinylpaint"}, {83, "decals"}, {105, "decals"},
      {130, "decals"},  {131, "windowtint"}, {132, "huds"},      {135, "huds"},
  };
  for (const auto& [slot, category] : found) {
    EXPECT_EQ(vek::career::VisualSlotCategory(static_cast<std::uint8_t>(slot)), category) << slot;
  }

  // Every other slot, the base part among them, has no category.
  std::map<std::string, int> per_category;
  int with_category = 0;
  // Scans every value a uint8 slot can take. Each slot either has a category or throws the
  // missing-key error; nothing else is allowed.
  for (int slot = 0; slot < 256; ++slot) {
    const auto s = static_cast<std::uint8_t>(slot);
    const std::string error = LookupError([s] { vek::career::VisualSlotCategory(s); });
    if (error == "no error") {
      ++with_category;
      ++per_category[vek::career::VisualSlotCategory(s)];
    } else {
      EXPECT_EQ(error, "invalid unordered_map<K, T> key") << slot;
    }
  }
  // 72 slots have a category, 54 of them decals, so the listed samples are far from all of them.
  EXPECT_EQ(with_category, 72);
  EXPECT_EQ(per_category["decals"], 54);
  EXPECT_EQ(per_category["vinylpaint"], 4);
  EXPECT_EQ(per_category["huds"], 4);
  // Neighbours of categorised slots, such as 22 and 24 around 23, show that categories do not
  // spread to adjacent numbers.
  for (int slot : {0, 22, 24, 43, 45, 61, 64, 65, 68, 69, 136, 138}) {
    EXPECT_EQ(LookupError([slot] { vek::career::VisualSlotCategory(static_cast<std::uint8_t>(slot)); }),
              "invalid unordered_map<K, T> key")
        << slot;
  }
}

}  // namespace part_names_test
}  // namespace
