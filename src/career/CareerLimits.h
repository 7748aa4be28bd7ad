#pragma once
// Every bound of the career in one place: its threads, the work a player may queue on them, the
// time a stop gives the settling of what players were given or told, and how long a call to the
// career backend may take.
#include <chrono>
#include <cstddef>

#include "core/ApiClient.h"

namespace vek::career {

// Four blocking HTTP exchanges at once is what the career backend has always been asked to bear.
inline constexpr std::size_t kCareerPoolThreads = 4;
// A player's queued career work beyond this is refused: a client that floods packets or commands
// must neither grow the server's memory nor keep the backend busy long after it has gone.
inline constexpr std::size_t kMaxQueuedCareerTasksPerPlayer = 32;
// The time a stop gives the work that settles what a player was already given or told (money
// already moved, an announced race reward), all players' queues together:
// each settling call may take the career client's whole-call deadline, so a payee's queue of them
// one after another would outlast any service manager's stop time-out, which then kills the
// server with the configuration unwritten and nothing more logged.
inline constexpr std::chrono::seconds kSettlingTimeAtStop{8};

// A backend on the local network takes a connection at once; one that has not within this time
// is down, and a player's request must not hang on it.
inline constexpr std::chrono::seconds kCareerConnectTimeout{3};
// A whole call: enough for a busy backend to assemble a profile, short enough that a stalled or
// dripping one frees the career pool soon.
inline constexpr std::chrono::seconds kCareerCallDeadline{10};
inline constexpr server::ApiTimeouts kCareerTimeouts{.connect = kCareerConnectTimeout,
                                                     .deadline = kCareerCallDeadline};

}  // namespace vek::career
