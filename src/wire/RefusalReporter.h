#pragma once
// Counts what a bound refuses and says when the log is to hear of it: at most once per interval,
// the first time always, handing back what was refused since the last line so that one line
// stands for a whole flood. Counts is how many kinds of refusal one line reports.
//
// Not thread-safe by itself: every user calls it under the lock that guards the bound it reports
// on (or from the one thread that runs the bound), so it adds no lock of its own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "wire/ReportLimiter.h"

namespace vek {

template <std::size_t Counts = 1>
class RefusalReporter {
 public:
  using Totals = std::array<std::uint64_t, Counts>;

  // Counts refusals of one kind; held until the next line.
  void Add(std::size_t kind = 0, std::uint64_t refused = 1) { totals_[kind] += refused; }

  // When a line is due at now, the counts held since the last line, which start over; nothing when
  // the last line was less than interval ago.
  std::optional<Totals> Due(ReportLimiter::TimePoint now, ReportLimiter::Duration interval) {
    if (!limiter_.Due(now, interval)) return std::nullopt;
    Totals totals = totals_;
    totals_ = {};
    return totals;
  }

 private:
  Totals totals_{};
  ReportLimiter limiter_;
};

}  // namespace vek
