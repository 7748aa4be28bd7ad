#pragma once
// SIGINT and SIGTERM as a service manager means them, and SIGHUP (a closed terminal) alike: the
// first asks for the orderly shutdown (configuration written back, career payments settled,
// threads joined, exit code 0), a second one ends the process at once. The signals are taken by a thread of
// their own with sigwait, so nothing runs in a signal handler.
#include <functional>
#include <memory>

namespace vek::server {

class ShutdownSignals {
 public:
  // Blocks the three signals in the calling thread, so that every thread started after this inherits
  // the block, and starts the waiting thread. Create it before any other thread.
  ShutdownSignals();
  // Leaves the waiting thread to end with the process.
  ~ShutdownSignals();
  ShutdownSignals(const ShutdownSignals&) = delete;
  ShutdownSignals& operator=(const ShutdownSignals&) = delete;

  // The first signal calls this, on the waiting thread; a signal that came before it was armed
  // calls it at once.
  void Arm(std::function<void(int signal)> on_first);
  // From now on the first signal only counts; returns once a call of on_first has ended.
  void Disarm();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The exit code of a process ended by a second signal, as a shell reports a signal's end.
int ExitCodeForSignal(int signal);

}  // namespace vek::server
