#pragma once
// Every bound of the composition root in one place: the places where work waits on the worker pool
// and on the backends, and the time the stop and the accept loop may take.
#include <chrono>
#include <cstddef>

namespace vek::server {

// How long shutdown waits for the closed connections to finish their last writes (a closed
// stream lingers for its queued frames) before the I/O threads are stopped regardless.
inline constexpr std::chrono::seconds kShutdownDrain{15};
// Handlers that wait on SQLite or an HTTP backend run here, never on an I/O thread; a few are
// enough for sign-ins and moderation, which are rare next to the game traffic.
inline constexpr std::size_t kWorkerThreadCount = 4;
// The places where work waits on an HTTP backend's answer (a sign-in's authentication and role,
// the web API's account check): a thread each, which waits rather than computes, so many are
// cheap. It bounds what waits on the backends at once, so the server never floods its own backend.
inline constexpr std::size_t kBackendWaitPlaces = 64;
// One address's share of them: as many as it may run on the worker pool, so a backend that
// stalls one address's requests holds no more than before; many addresses fill the rest.
inline constexpr std::size_t kBackendWaitsPerAddress = kWorkerThreadCount / 2;
// The pause after a failed accept: a lasting failure (no descriptors left) must not spin a core
// and flood the log.
inline constexpr std::chrono::milliseconds kAcceptRetryPause{100};

}  // namespace vek::server
