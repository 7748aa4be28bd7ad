#pragma once
// Waiting for an event in a test: the predicate is polled until it holds, with a generous limit,
// so a loaded machine only makes a test slower, never wrong.
#include <chrono>
#include <functional>

namespace vek::test {

// Polls until predicate() holds; false when it does not within the time-out.
bool WaitFor(const std::function<bool()>& predicate,
             std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace vek::test
