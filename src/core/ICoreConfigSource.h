#pragma once
// Where every part of the server gets the loaded configuration from.
#include "core/CoreServerConfig.h"

namespace vek::server {

class ICoreConfigSource {
 public:
  virtual ~ICoreConfigSource() = default;
  // A complete copy: later changes to the source are never seen through it.
  virtual CoreServerConfig GetConfig() const = 0;
};

}  // namespace vek::server
