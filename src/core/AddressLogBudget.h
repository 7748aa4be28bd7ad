#pragma once
// The log-line budget of one road that anybody can take again and again (connecting, closing,
// being refused, asking for a resource): a budget for each peer address, so that one address
// cannot fill the log nor hide the lines of other addresses, and one for the road in all, so that
// a crowd of addresses cannot either. A line held back by its address's budget is named in the
// next line written for that address; one held back by the road's budget in the next line written
// on the road, whatever its address.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <spdlog/fwd.h>

#include "core/Clock.h"
#include "core/CoreLimits.h"
#include "core/LogLineBudget.h"

namespace vek::server {

class AddressLogBudget {
 public:
  // The bounds of a road unless it is given its own (CoreLimits.h).
  static constexpr std::size_t kDefaultLinesPerSecond = kLogLinesPerAddressPerSecond;
  static constexpr std::size_t kDefaultLinesInAllPerSecond = kLogLinesInAllPerSecond;
  static constexpr std::size_t kMaxTrackedAddresses = kMaxLogTrackedAddresses;

  explicit AddressLogBudget(std::shared_ptr<const Clock> clock,
                            std::size_t lines_per_second = kDefaultLinesPerSecond,
                            std::size_t lines_in_all_per_second = kDefaultLinesInAllPerSecond);

  // Thread-safe. Nothing when the line for this address is to be held back; otherwise the number
  // to name: those of this address held back since its last line written, and those of the road
  // held back by the budget in all since the road's last line.
  std::optional<std::size_t> Take(const std::string& address);

  // Writes the line unless it is held back, naming the lines held back before it.
  template <class... Args>
  void Log(spdlog::logger& logger, spdlog::level::level_enum level, const std::string& address,
           fmt::format_string<Args...> format, Args&&... args) {
    const std::optional<std::size_t> held_back = Take(address);
    if (!held_back) return;
    Write(logger, level, fmt::format(format, std::forward<Args>(args)...), *held_back);
  }

 private:
  static void Write(spdlog::logger& logger, spdlog::level::level_enum level, std::string line,
                    std::size_t held_back);
  LogLineBudget& BudgetOf(const std::string& address, Clock::TimePoint now);

  const std::shared_ptr<const Clock> clock_;
  const std::size_t lines_per_second_;
  // Guards the fields below; each budget guards its own counts.
  std::mutex mutex_;
  std::unordered_map<std::string, LogLineBudget> budgets_;
  LogLineBudget overflow_;
  LogLineBudget in_all_;
  std::optional<Clock::TimePoint> last_pruned_;
};

}  // namespace vek::server
