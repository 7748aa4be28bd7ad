#pragma once
// What a handler on the connection's strand reports when only the packet's content tells whether
// the rest of its work may wait on a disk, a database or a backend (a chat line that is a
// moderation command, say): a result now, or the rest of the work, to run on the worker pool.
#include <functional>
#include <utility>

#include "wire/rivo/HandlerResult.h"

namespace rivo {

class DualConnection;

class HandlerOutcome {
 public:
  using Rest = std::function<HandlerResult(DualConnection&)>;

  // A plain result: handlers that never hand work on return one as they are.
  HandlerOutcome(HandlerResult result) : result_(result) {}

  // Handled so far; rest runs on the worker pool (in place when the server has none) and the
  // connection reads no further frame until it is done, as for a worker-pool handler. Its result
  // then stands for the packet.
  static HandlerOutcome ContinueOnWorkerPool(Rest rest) {
    HandlerOutcome outcome(HandlerResult::Handled);
    outcome.rest_ = std::move(rest);
    return outcome;
  }

  bool HasRest() const { return static_cast<bool>(rest_); }
  Rest TakeRest() { return std::exchange(rest_, nullptr); }

  // The packet's result, running the rest here first when there is one.
  HandlerResult Settle(DualConnection& connection) {
    if (Rest rest = TakeRest()) return rest(connection);
    return result_;
  }

 private:
  HandlerResult result_;
  Rest rest_;
};

}  // namespace rivo
