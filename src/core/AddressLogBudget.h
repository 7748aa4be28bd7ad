#pragma once
// A log-line budget for each peer address: lines that anybody can cause by connecting, closing or
// being refused must not let one address fill the log, nor hide the lines of other addresses. A
// line held back is counted and the count named in the next line written for that address.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "core/Clock.h"
#include "core/LogLineBudget.h"

namespace vek::server {

class AddressLogBudget {
 public:
  // Lines a second of one address: room for a dozen sign-ins at once from behind one address
  // (about four lines each), yet a flood writes a few KiB a second at most.
  static constexpr std::size_t kDefaultLinesPerSecond = 50;
  // Addresses followed at once; beyond them, the addresses of the last second share one budget,
  // so that a flood from many addresses cannot grow this table without end.
  static constexpr std::size_t kMaxTrackedAddresses = 4096;

  explicit AddressLogBudget(std::shared_ptr<const Clock> clock, std::size_t lines_per_second = kDefaultLinesPerSecond);

  // Thread-safe. Nothing when the line for this address is to be held back; otherwise the number
  // held back since its last line written.
  std::optional<std::size_t> Take(const std::string& address);

  // Writes the line unless it is held back, naming the lines held back before it.
  template <class... Args>
  void Log(spdlog::logger& logger, spdlog::level::level_enum level, const std::string& address,
           fmt::format_string<Args...> format, Args&&... args) {
    const std::optional<std::size_t> held_back = Take(address);
    if (!held_back) return;
    std::string line = fmt::format(format, std::forward<Args>(args)...);
    if (*held_back > 0) line += fmt::format(" ({} similar lines held back)", *held_back);
    logger.log(level, line);
  }

 private:
  LogLineBudget& BudgetOf(const std::string& address, Clock::TimePoint now);

  const std::shared_ptr<const Clock> clock_;
  const std::size_t lines_per_second_;
  // Guards the fields below; each budget guards its own counts.
  std::mutex mutex_;
  std::unordered_map<std::string, LogLineBudget> budgets_;
  LogLineBudget overflow_;
  std::optional<Clock::TimePoint> last_pruned_;
};

}  // namespace vek::server
