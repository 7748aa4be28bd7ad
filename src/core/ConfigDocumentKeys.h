#pragma once
// Comparing configuration documents key by key: the members of an owner's file that no section
// declares (kept, so that a misspelt key is not silently lost on the next write), and the values
// a write would change.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vek {

struct UnknownMember {
  nlohmann::json::json_pointer where;
  nlohmann::json value;
};

// The members of file that known lacks, outermost first in key order. Objects present in both
// are walked; an unknown object is one member, and a list is one value.
std::vector<UnknownMember> UnknownMembers(const nlohmann::json& file, const nlohmann::json& known);

// Puts each member back into document, where its object still exists and has no member of that
// name.
void AddUnknownMembers(nlohmann::json& document, const std::vector<UnknownMember>& members);

// The member's dotted name, as an owner reads it: "multiplayer.gamePortt".
std::string DottedName(const nlohmann::json::json_pointer& where);

// "key = value" for every value of after that before does not hold, in key order. An empty list
// and null are the same value, since the file writes one as the other.
std::vector<std::string> ChangedValues(const nlohmann::json& before, const nlohmann::json& after);

}  // namespace vek
