/*
 * Counts lines and bytes in one-second windows for a sender or an address, and counts drops per
 * relay kind.
 */
#include "core/RelayAllowance.h"

namespace vek::server {

RelayAllowance::RelayAllowance(std::uint32_t lines_per_second, std::size_t bytes_per_second)
    : lines_per_second_(lines_per_second), bytes_per_second_(bytes_per_second) {}

bool RelayAllowance::Fits(Clock::TimePoint now, std::size_t bytes, std::uint32_t lines) {
  // A window starts at the first check a second or more after the last start, not on a fixed grid,
  // and the counts reset there.
  if (now - window_start_ >= std::chrono::seconds(1)) {
    window_start_ = now;
    lines_ = 0;
    bytes_ = 0;
  }
  return lines_ + lines <= lines_per_second_ && bytes_ + bytes <= bytes_per_second_;
}

void RelayAllowance::Charge(std::size_t bytes, std::uint32_t lines) {
  lines_ += lines;
  bytes_ += bytes;
}

std::optional<std::uint64_t> RelayAllowance::Drop(Clock::TimePoint now, RelayKind kind) {
  // Each kind has its own reporter, indexed by the enum's value, so a chat flood does not hold
  // back a vehicle flood's report.
  RefusalReporter<>& drops = drops_[static_cast<std::size_t>(kind)];
  drops.Add();
  const std::optional<RefusalReporter<>::Totals> due = drops.Due(now, kRelayDropReportInterval);
  if (!due) return std::nullopt;
  return (*due)[0];
}

}  // namespace vek::server
