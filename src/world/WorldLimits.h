#pragma once
// Every bound of the shared world in one place: the speed-trap records any name can add, the
// attribute record a spawn carries, and how long a call to the remote rules service may take.
#include <chrono>
#include <cstddef>

#include "wire/WireLimits.h"

namespace vek::server {

// Any signed-in name (without authentication, any name at all) adds a record to every trap it hits,
// kept in memory by default: a popular server's regulars, and some 10 MiB for the 50 traps full of
// the longest names. Past the leaderboard a record only keeps its holder's slower hits out, so a
// new driver on a full trap makes the oldest record outside the leaderboard go.
inline constexpr std::size_t kMaxRecordsPerTrap = 1000;

// A spawn's attribute record deeper than any vehicle's is refused; bounds the decoder's recursion.
inline constexpr std::size_t kMaxAttributeDocumentDepth = 32;
// The spawn body cannot carry more; a larger attribute record did not come off the wire.
inline constexpr std::size_t kMaxAttributeDocumentBytes = quorvex::kMaxContainerSize;

// The request to the remote rules service runs at start-up and on a reload command; a dead service
// must not hold either long.
inline constexpr std::chrono::seconds kRestrictionsConnectTimeout{2};
// The whole call: the answer is one small document; a service that has not sent it in this time is
// stuck.
inline constexpr std::chrono::seconds kRestrictionsCallDeadline{3};

}  // namespace vek::server
