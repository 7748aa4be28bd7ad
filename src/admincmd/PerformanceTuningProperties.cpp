/*
 * Walks the fields of PerformanceTuning through quorvex::for_each_field, in declaration order, to
 * list their names or find one by name. Apply turns a mode word into the new value.
 */
#include "admincmd/PerformanceTuningProperties.h"

namespace vek::server {

std::vector<std::string_view> PerformanceTuningProperties::Names() {
  std::vector<std::string_view> names;
  quorvex::for_each_field<PerformanceTuning>([&](const auto& field) { names.push_back(field.name); });
  return names;
}

float* PerformanceTuningProperties::Find(PerformanceTuning& tuning, std::string_view name) {
  float* found = nullptr;
  quorvex::for_each_field<PerformanceTuning>([&](const auto& field) {
    // The found == nullptr test keeps the first field with that name; field.member is a pointer to
    // member applied to this block.
    if (found == nullptr && field.name == name) found = &(tuning.*(field.member));
  });
  return found;
}

std::optional<float> PerformanceTuningProperties::Apply(std::string_view mode, float stored, float typed) {
  if (mode == "set" || mode == "=") return typed;
  if (mode == "add" || mode == "+=") return typed + stored;
  // The stored value comes first for "sub" and "div": stored 6 with typed 2 gives 4 for "sub" and
  // 3 for "div".
  if (mode == "sub" || mode == "-=") return stored - typed;
  if (mode == "mul" || mode == "*=") return typed * stored;
  if (mode == "div" || mode == "/=") return stored / typed;
  return std::nullopt;
}

}  // namespace vek::server
