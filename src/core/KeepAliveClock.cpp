/*
 * Returns the test source's value when one is set, and otherwise the system clock in 100-ns ticks
 * since its epoch. A single static mutex guards the source, so SetSource and Now may run on
 * different threads. The source is called while that mutex is held.
 */
#include "core/KeepAliveClock.h"

#include <chrono>
#include <mutex>
#include <utility>

namespace vek::server {

namespace {

// 100-ns ticks.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

std::mutex& SourceMutex() {
  static std::mutex mutex;
  return mutex;
}

KeepAliveClock::Source& CurrentSource() {
  static KeepAliveClock::Source source;
  return source;
}

}  // namespace

std::int64_t KeepAliveClock::Now() {
  {
    std::lock_guard lock(SourceMutex());
    if (const auto& source = CurrentSource()) return source();
  }
  return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void KeepAliveClock::SetSource(Source source) {
  std::lock_guard lock(SourceMutex());
  CurrentSource() = std::move(source);
}

}  // namespace vek::server
