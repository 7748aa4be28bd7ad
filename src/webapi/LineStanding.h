#pragma once
// An address's standing in the web API's waiting line: the address that has gone longest without
// service goes first, and among those that have gone as long, the one that has asked unanswered
// longest. Service is a request answered or begun at work, never a refusal, so an address that asks
// again as told moves up, never down (one that comes back only long after its refusal let it stand,
// and counts as served when it last asked: FairWaitingRoom). The credit for not asking, or for
// being unseen, is bounded: an address served longer ago than the bound, or never, counts as served
// just that long ago.
#include <algorithm>

#include "core/Clock.h"
#include "webapi/RecentAddresses.h"

namespace vek::server {

struct LineStanding {
  Clock::TimePoint served;
  Clock::TimePoint asking_since;

  static LineStanding Of(const RecentAddresses::Seen& seen, Clock::TimePoint now, Clock::Duration bound) {
    return {std::max(seen.served, now - bound), std::min(seen.asking_since, now)};
  }

  // Whether this address is served before the other.
  bool GoesBefore(const LineStanding& other) const {
    return served != other.served ? served < other.served : asking_since < other.asking_since;
  }
};

}  // namespace vek::server
