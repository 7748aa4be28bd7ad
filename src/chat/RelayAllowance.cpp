/*
 * Keeps what one sender relays within a one-second window: Fits checks a line, Charge spends it,
 * and Drop counts refused lines, saying a report is due at most once per interval.
 */
#include "chat/RelayAllowance.h"

#include <utility>

namespace vek::server {

RelayAllowance::RelayAllowance(std::uint32_t lines_per_second, std::size_t bytes_per_second)
    : lines_per_second_(lines_per_second), bytes_per_second_(bytes_per_second) {}

bool RelayAllowance::Fits(Clock::TimePoint now, std::size_t bytes) {
  // The window restarts at the first call a full second after it began, not on fixed second
  // boundaries.
  if (now - window_start_ >= std::chrono::seconds(1)) {
    window_start_ = now;
    lines_ = 0;
    bytes_ = 0;
  }
  return lines_ < lines_per_second_ && bytes_ + bytes <= bytes_per_second_;
}

void RelayAllowance::Charge(std::size_t bytes) {
  ++lines_;
  bytes_ += bytes;
}

bool RelayAllowance::Drop(Clock::TimePoint now) {
  ++dropped_;
  return report_.Due(now, kRelayDropReportInterval);
}

std::uint64_t RelayAllowance::TakeDroppedCount() {
  return std::exchange(dropped_, 0);
}

}  // namespace vek::server
