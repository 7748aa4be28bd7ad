#include "chat/RelayAllowance.h"

#include <utility>

namespace vek::server {

RelayAllowance::Verdict RelayAllowance::Take(Clock::TimePoint now, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (now - window_start_ >= std::chrono::seconds(1)) {
    window_start_ = now;
    lines_ = 0;
    bytes_ = 0;
  }
  if (lines_ < kRelayLinesPerSecond && bytes_ + bytes <= kRelayBytesPerSecond) {
    ++lines_;
    bytes_ += bytes;
    return Verdict::Relay;
  }
  ++dropped_;
  if (reported_ever_ && now - last_report_ < kRelayDropReportInterval) return Verdict::Drop;
  reported_ever_ = true;
  last_report_ = now;
  return Verdict::DropAndReport;
}

std::uint64_t RelayAllowance::TakeDroppedCount() {
  std::lock_guard lock(mutex_);
  return std::exchange(dropped_, 0);
}

}  // namespace vek::server
