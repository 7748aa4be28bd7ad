#include "support/WaitFor.h"

#include <thread>

namespace vek::test {
namespace {

// How often the event is looked for: a poll, not a wait for time to pass; short enough that a
// test goes on soon after the event, long enough not to starve the threads that make it.
constexpr std::chrono::milliseconds kPollInterval{5};

}  // namespace

bool WaitFor(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

}  // namespace vek::test
