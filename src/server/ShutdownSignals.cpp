#include "server/ShutdownSignals.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

namespace vek::server {

namespace {

// A shell reports a process ended by a signal as this plus the signal's number.
constexpr int kSignalExitBase = 128;

sigset_t ShutdownSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // A closed terminal (an SSH session that ran the server in the foreground) must not skip the
  // orderly stop.
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

struct ShutdownSignals::State {
  std::mutex mutex;  // guards on_first and first; held while on_first runs
  std::function<void(int)> on_first;
  int first = 0;  // the first signal's number, 0 before it came
};

int ExitCodeForSignal(int signal) {
  return kSignalExitBase + signal;
}

ShutdownSignals::ShutdownSignals() : state_(std::make_shared<State>()) {
  const sigset_t set = ShutdownSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([state = state_, set] {
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      std::lock_guard lock(state->mutex);
      // A second signal: the owner does not want to wait for the orderly end.
      if (state->first != 0) std::_Exit(ExitCodeForSignal(signal));
      state->first = signal;
      if (state->on_first) state->on_first(signal);
    }
  }).detach();
}

ShutdownSignals::~ShutdownSignals() = default;

void ShutdownSignals::Arm(std::function<void(int signal)> on_first) {
  std::lock_guard lock(state_->mutex);
  state_->on_first = std::move(on_first);
  if (state_->first != 0) state_->on_first(state_->first);
}

void ShutdownSignals::Disarm() {
  std::lock_guard lock(state_->mutex);
  state_->on_first = nullptr;
}

}  // namespace vek::server
