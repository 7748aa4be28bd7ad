/*
 * Builds restriction rule documents for the tests. Rule turns its arguments into one JSON object
 * with fixed keys, and RuleFile wraps a list of those objects under "restrictions" and writes them
 * out as text.
 */
#pragma once
// Rule documents for the restriction tests, written as JSON text.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vek::test {

inline nlohmann::json Rule(bool enabled, const std::string& type, const std::string& method,
                           const std::vector<std::string>& roles, const std::vector<std::string>& targets,
                           const std::string& failure) {
  return {{"enabled", enabled}, {"type", type},       {"method", method},
          {"roles", roles},     {"targets", targets}, {"failure_message", failure}};
}

inline std::string RuleFile(const std::vector<nlohmann::json>& rules) {
  // dump() with no indent gives compact JSON on a single line.
  return nlohmann::json{{"restrictions", rules}}.dump();
}

}  // namespace vek::test
