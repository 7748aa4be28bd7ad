#pragma once
// What one sender may make the server relay to other players within a second (chat, private
// messages, broadcasts, vehicle changes, lobby requests and readies: each takes its place,
// CoreLimits.h), so that no sender can fill the others' send queues. One is kept on each sender's
// connection and one for each address the senders come from; the relay budget serializes every use
// of them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/Clock.h"
#include "core/CoreLimits.h"
#include "wire/RefusalReporter.h"
#include "wire/ReportLimiter.h"

namespace vek::server {

class RelayAllowance {
 public:
  static constexpr std::string_view component_name = "class vek::server::RelayAllowance";

  explicit RelayAllowance(std::uint32_t lines_per_second = kRelayLinesPerSecond,
                          std::size_t bytes_per_second = kRelayBytesPerSecond);

  std::uint32_t LinesPerSecond() const { return lines_per_second_; }
  std::size_t BytesPerSecond() const { return bytes_per_second_; }

  // Whether lines of the given size fit in the second that holds now; charges nothing.
  bool Fits(Clock::TimePoint now, std::size_t bytes, std::uint32_t lines = 1);
  // Charges what Fits allowed.
  void Charge(std::size_t bytes, std::uint32_t lines = 1);

  // Counts a dropped relay of the kind. When the kind's report is due (the first drop since its
  // last report), the relays of the kind dropped since that report, this one included.
  std::optional<std::uint64_t> Drop(Clock::TimePoint now, RelayKind kind = RelayKind::Chat);
  // Whether the sender is to hear now that relays were dropped, whichever allowance dropped them.
  bool NoticeDue(Clock::TimePoint now) { return notice_.Due(now, kRelayDropReportInterval); }

  // When the current second began: an allowance unused for long may be forgotten.
  Clock::TimePoint WindowStart() const { return window_start_; }

 private:
  const std::uint32_t lines_per_second_;
  const std::size_t bytes_per_second_;
  Clock::TimePoint window_start_{};
  std::uint32_t lines_ = 0;
  std::size_t bytes_ = 0;
  std::array<RefusalReporter<>, kRelayKinds> drops_{};
  ReportLimiter notice_;
};

}  // namespace vek::server
