/*
 * Keeps a registry of settling work in flight, keyed by tickets that rise from 1. Begin registers
 * a piece, End or LeaveUndone removes it, and NameInFlight or LeaveUndone let the pieces describe
 * themselves to a logger. Every map access holds the mutex, but the pieces' own logging runs after
 * it is released.
 */
#include "career/SettlingWork.h"

#include <utility>
#include <vector>

#include <spdlog/logger.h>

namespace vek::career {

SettlingWork::Ticket SettlingWork::Begin(std::shared_ptr<const IUnsettledWork> work) {
  // A null piece is not registered and gets ticket 0, which no stored entry ever has, so End and
  // LeaveUndone find nothing for it.
  if (!work) return 0;
  std::lock_guard lock(mutex_);
  const Ticket ticket = next_++;
  work_.emplace(ticket, std::move(work));
  return ticket;
}

void SettlingWork::End(Ticket ticket) {
  std::lock_guard lock(mutex_);
  work_.erase(ticket);
}

std::size_t SettlingWork::NameInFlight(spdlog::logger& logger) const {
  // Copying the shared pointers under the lock keeps each piece alive for its log line, even if
  // End erases it meanwhile.
  std::vector<std::shared_ptr<const IUnsettledWork>> in_flight;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [ticket, work] : work_) in_flight.push_back(work);
  }
  for (const auto& work : in_flight) work->NameInFlight(logger);
  logger.flush();
  return in_flight.size();
}

void SettlingWork::LeaveUndone(Ticket ticket, spdlog::logger& logger) {
  std::shared_ptr<const IUnsettledWork> left;
  {
    std::lock_guard lock(mutex_);
    const auto found = work_.find(ticket);
    if (found == work_.end()) return;
    // Moving the pointer out keeps the piece alive after erase, so it can name itself outside the
    // lock.
    left = std::move(found->second);
    work_.erase(found);
  }
  left->NameLeftUndone(logger);
}

std::size_t SettlingWork::Count() const {
  std::lock_guard lock(mutex_);
  return work_.size();
}

}  // namespace vek::career
