#pragma once
// The clock of the keep-alive times: the wall clock in 100-ns ticks, as every point in time kept
// in a component is. Tests put a source of their own in its place.
#include <cstdint>
#include <functional>

namespace vek::server {

class KeepAliveClock {
 public:
  using Source = std::function<std::int64_t()>;

  static std::int64_t Now();
  // An empty source brings back the wall clock.
  static void SetSource(Source source);
};

}  // namespace vek::server
