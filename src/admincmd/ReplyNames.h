#pragma once
// Names as the administrators' commands list them in a reply: one form of each name, the first
// few, and how many more there are, so that a crowded identity still answers in a short line.
#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace vek::server {

// The number with its thousands set apart by commas, "32,700".
std::string Grouped(std::size_t count);

// One form of each name, as accounts match names in any letter case: the first in byte order.
std::vector<std::string> OneFormEach(const std::set<std::string>& names);

// "a, b, c": the first kMaxRepliedNames forms, then "... and 1,234 more" when there are more.
std::string Listed(const std::vector<std::string>& forms);

// Listed(OneFormEach(names)).
std::string NameList(const std::set<std::string>& names);

}  // namespace vek::server
