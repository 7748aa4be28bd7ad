#pragma once
// Every bound of the telemetry and the backend keep-alive in one place: the events a dead backend
// leaves waiting, and how long a call to either backend may take.
#include <chrono>
#include <cstddef>

#include "core/ApiClient.h"

namespace vek::server {

// A dead backend fills the queue at the rate players come and go; past this many waiting events
// the oldest are dropped, so the queue cannot grow without bound.
inline constexpr std::size_t kMaxQueuedTelemetryEvents = 1024;

// A backend on the same network answers far sooner; longer waits only hold back the events behind.
inline constexpr ApiTimeouts kTelemetryTimeouts{.connect = std::chrono::seconds(2),
                                                .deadline = std::chrono::seconds(5)};
// A keep-alive notice that cannot be made in a few seconds is lost; the next one follows a period
// later.
inline constexpr ApiTimeouts kKeepAliveTimeouts{.connect = std::chrono::seconds(3),
                                                .deadline = std::chrono::seconds(5)};

}  // namespace vek::server
