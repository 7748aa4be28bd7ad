/*
 * Formats names and counts for administrators' replies. OneFormEach folds names by ASCII
 * lowercase. Listed caps the list at kMaxRepliedNames and counts the rest through Grouped.
 */
#include "admincmd/ReplyNames.h"

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "admincmd/AdminLimits.h"
#include "core/AsciiCase.h"

namespace vek::server {

std::string Grouped(std::size_t count) {
  // Built forward rather than by inserting commas: g++ 12 warns (-Wrestrict) on string::insert
  // here once it inlines it, which breaks the owners' build.
  const std::string digits = std::to_string(count);
  std::string grouped;
  for (std::size_t at = 0; at < digits.size(); ++at) {
    // A comma goes before a digit when the digits from it to the end are a multiple of three: for
    // "32700", at 2 leaves 3, so the result is "32,700".
    if (at > 0 && (digits.size() - at) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[at]);
  }
  return grouped;
}

std::vector<std::string> OneFormEach(const std::set<std::string>& names) {
  std::vector<std::string> forms;
  std::unordered_set<std::string> folded;
  for (const std::string& name : names) {
    // insert(...).second is true only for the first name with a given lowercase form, and std::set
    // hands the names over in byte order.
    if (folded.insert(AsciiLower(name)).second) forms.push_back(name);
  }
  return forms;
}

std::string Listed(const std::vector<std::string>& forms) {
  const std::size_t listed = std::min(forms.size(), kMaxRepliedNames);
  std::string list =
      fmt::format("{}", fmt::join(forms.begin(), forms.begin() + static_cast<std::ptrdiff_t>(listed), ", "));
  // With 5,000 forms and a cap of 20, the list ends ", ... and 4,980 more".
  if (listed < forms.size()) list += fmt::format(", ... and {} more", Grouped(forms.size() - listed));
  return list;
}

std::string NameList(const std::set<std::string>& names) {
  return Listed(OneFormEach(names));
}

}  // namespace vek::server
