#include "wire/rivo/HandlerContinuation.h"

#include <utility>

namespace rivo {

namespace {

// A handler runs from start to end on one thread, and the dispatcher takes what it left before
// that thread runs anything else, so one slot per thread carries it.
thread_local Continuation pending;

}  // namespace

void ContinueOnWorkerPool(Continuation rest) {
  pending = std::move(rest);
}

Continuation TakeContinuation() {
  return std::exchange(pending, nullptr);
}

}  // namespace rivo
