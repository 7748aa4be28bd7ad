#include "core/AddressLogBudget.h"

#include <chrono>

#include <spdlog/logger.h>

#include "wire/HeldBackNote.h"

namespace vek::server {

AddressLogBudget::AddressLogBudget(std::shared_ptr<const Clock> clock, std::size_t lines_per_second,
                                   std::size_t lines_in_all_per_second)
    : clock_(std::move(clock)),
      lines_per_second_(lines_per_second),
      overflow_(lines_per_second),
      in_all_(lines_in_all_per_second) {}

std::optional<std::size_t> AddressLogBudget::Take(const std::string& address) {
  const Clock::TimePoint now = clock_->Now();
  std::lock_guard lock(mutex_);
  LogLineBudget& own = BudgetOf(address, now);
  // An address over its own budget spends nothing of the road's: it cannot crowd out the others.
  if (!own.HasRoom(now)) {
    own.HoldBack();
    return std::nullopt;
  }
  const std::optional<std::size_t> road_held_back = in_all_.Take(now);
  if (!road_held_back) return std::nullopt;
  return *road_held_back + *own.Take(now);
}

void AddressLogBudget::Write(spdlog::logger& logger, spdlog::level::level_enum level, std::string line,
                             std::size_t held_back) {
  line += HeldBackNote(held_back);
  logger.log(level, line);
}

LogLineBudget& AddressLogBudget::BudgetOf(const std::string& address, Clock::TimePoint now) {
  if (const auto found = budgets_.find(address); found != budgets_.end()) return found->second;
  // A full table is swept at most once a second: a sweep walks every address.
  if (budgets_.size() >= kMaxTrackedAddresses &&
      (!last_pruned_ || now - *last_pruned_ >= std::chrono::seconds(1))) {
    last_pruned_ = now;
    std::erase_if(budgets_, [now](const auto& entry) { return entry.second.Idle(now); });
  }
  if (budgets_.size() >= kMaxTrackedAddresses) return overflow_;
  return budgets_.try_emplace(address, lines_per_second_).first->second;
}

}  // namespace vek::server
