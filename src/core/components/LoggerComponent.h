#pragma once
// The library's logger type cannot name itself, so the name text a component lookup of it reports
// is given here.
#include <string_view>

#include <spdlog/logger.h>

#include "wire/Componentable.h"

namespace vek {

template <>
struct ComponentName<spdlog::logger> {
  static constexpr std::string_view value = "class spdlog::logger";
};

}  // namespace vek
