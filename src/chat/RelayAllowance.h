#pragma once
// What one sender may make the server relay to other players (public chat, private messages,
// broadcasts) within a second, so that no sender can fill the others' send queues. Kept on the
// sender's connection; only that connection's strand uses it.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "core/Clock.h"

namespace vek::server {

// Far above what anyone types or pastes, far below what fills a slow reader's send queue.
inline constexpr std::uint32_t kRelayLinesPerSecond = 10;
// Ten chat lines of full length (512 bytes) a second.
inline constexpr std::size_t kRelayBytesPerSecond = 5 * 1024;
// A flood is told to its sender and to the log at most this often, however long it goes on.
inline constexpr Clock::Duration kRelayDropReportInterval = std::chrono::seconds(10);

class RelayAllowance {
 public:
  static constexpr std::string_view component_name = "class vek::server::RelayAllowance";

  enum class Verdict {
    Relay,
    // Over the allowance, and the first drop since the last report: tell the sender and the log.
    DropAndReport,
    Drop,
  };

  // Charges one line of the given size at now.
  Verdict Take(Clock::TimePoint now, std::size_t bytes);

  // Lines dropped since the last report, the one being reported included; reset by the report.
  std::uint64_t TakeDroppedCount();

 private:
  std::mutex mutex_;
  Clock::TimePoint window_start_{};
  std::uint32_t lines_ = 0;
  std::size_t bytes_ = 0;
  bool reported_ever_ = false;
  Clock::TimePoint last_report_{};
  std::uint64_t dropped_ = 0;
};

}  // namespace vek::server
