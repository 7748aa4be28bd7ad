#pragma once
// The services the server core's packet handlers use, bound where they are registered.
#include <memory>

namespace vek::server {

class Clock;

struct CoreArea {
  // The server's time, which the keep-alive ticks are measured by.
  std::shared_ptr<const Clock> clock;
};

}  // namespace vek::server
