#pragma once
// How a handler that runs on the connection's strand hands the rest of a packet's handling on to
// the worker pool, when only the packet's content tells whether it will wait on a disk, a database
// or a backend (a chat line that is a moderation command, say).
#include <functional>

#include "wire/rivo/HandlerResult.h"

namespace rivo {

class DualConnection;

using Continuation = std::function<HandlerResult(DualConnection&)>;

// Called by a strand handler while it runs: once it returns Handled, rest runs on the worker pool
// (in place when the server has none) and the connection reads no further frame until rest is
// done, as for a worker-pool handler; rest's result then stands for the packet.
void ContinueOnWorkerPool(Continuation rest);

// The continuation the handler that just ran on this thread left, taken; empty when none. The
// dispatcher calls it right after each handler, on the same thread.
Continuation TakeContinuation();

}  // namespace rivo
