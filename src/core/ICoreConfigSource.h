#pragma once
// Where every part of the server gets the loaded configuration from.
#include <string_view>

#include "core/CoreServerConfig.h"

namespace vek::server {

class ICoreConfigSource {
 public:
  static constexpr std::string_view component_name = "class vek::server::ICoreConfigSource";

  virtual ~ICoreConfigSource() = default;
  // A complete copy: later changes to the source are never seen through it.
  virtual CoreServerConfig GetConfig() const = 0;
};

}  // namespace vek::server
