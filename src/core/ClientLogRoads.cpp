/*
 * Each road is its own AddressLogBudget on the shared clock. Two roads with the same budget
 * therefore keep separate counts, and a flood on one road never silences another.
 */
#include "core/ClientLogRoads.h"

#include <utility>

#include <spdlog/logger.h>

namespace vek::server {

std::shared_ptr<AddressLogBudget> MakeLogRoad(std::shared_ptr<const Clock> clock, LogRoadBudget budget) {
  // The per-address limit and the all-addresses limit of the road's budget go in, in that order.
  return std::make_shared<AddressLogBudget>(std::move(clock), budget.per_address, budget.in_all);
}

ClientLogRoads::ClientLogRoads(const std::shared_ptr<const Clock>& clock)
    : connects(MakeLogRoad(clock, kCommonLogRoad)),
      closes(MakeLogRoad(clock, kCommonLogRoad)),
      drops(MakeLogRoad(clock, kCommonLogRoad)),
      handshakes(MakeLogRoad(clock, kCommonLogRoad)),
      guesses(MakeLogRoad(clock, kGuessLogRoad)),
      banned(MakeLogRoad(clock, kBannedLogRoad)),
      sign_ins(MakeLogRoad(clock, kCommonLogRoad)),
      requests(MakeLogRoad(clock, kCommonLogRoad)),
      dropped_datagrams(MakeLogRoad(clock, kDroppedDatagramLogRoad)) {}

}  // namespace vek::server
