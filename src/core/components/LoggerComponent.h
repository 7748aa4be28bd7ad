#pragma once
// The server's logger is stored in every connection; the library type cannot name itself, so its
// name text is given here. Include this header wherever the logger is looked up.
#include <string_view>

#include <spdlog/logger.h>

#include "wire/Componentable.h"

namespace vek {

template <>
struct ComponentName<spdlog::logger> {
  static constexpr std::string_view value = "class spdlog::logger";
};

}  // namespace vek
