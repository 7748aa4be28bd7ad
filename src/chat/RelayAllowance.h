#pragma once
// What one sender may make the server relay to other players (public chat, private messages,
// broadcasts) within a second, so that no sender can fill the others' send queues. One is kept on
// each sender's connection and one for each address the senders come from; the chat service
// serializes every use of them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "chat/ReportLimiter.h"
#include "core/Clock.h"

namespace vek::server {

// Far above what anyone types or pastes, far below what fills a slow reader's send queue.
inline constexpr std::uint32_t kRelayLinesPerSecond = 10;
// Ten chat lines of full length (512 bytes) a second.
inline constexpr std::size_t kRelayBytesPerSecond = 5 * 1024;
// One address may sign in many players; together they get three players' allowance, which a
// household or a café behind one address never runs out of by chatting, so that the players of
// one address cannot multiply the flood.
inline constexpr std::uint32_t kAddressRelayLinesPerSecond = 3 * kRelayLinesPerSecond;
inline constexpr std::size_t kAddressRelayBytesPerSecond = 3 * kRelayBytesPerSecond;
// A flood is told to its sender and to the log at most this often, however long it goes on.
inline constexpr Clock::Duration kRelayDropReportInterval = std::chrono::seconds(10);

class RelayAllowance {
 public:
  static constexpr std::string_view component_name = "class vek::server::RelayAllowance";

  explicit RelayAllowance(std::uint32_t lines_per_second = kRelayLinesPerSecond,
                          std::size_t bytes_per_second = kRelayBytesPerSecond);

  std::uint32_t LinesPerSecond() const { return lines_per_second_; }
  std::size_t BytesPerSecond() const { return bytes_per_second_; }

  // Whether a line of the given size fits in the second that holds now; charges nothing.
  bool Fits(Clock::TimePoint now, std::size_t bytes);
  // Charges a line that Fits allowed.
  void Charge(std::size_t bytes);

  // Counts a dropped line; true when it is the first since the last report, which then is due.
  bool Drop(Clock::TimePoint now);
  // Lines dropped since the last report, the one being reported included; reset by the report.
  std::uint64_t TakeDroppedCount();
  // Whether the sender is to hear now that lines were dropped, whichever allowance dropped them.
  bool NoticeDue(Clock::TimePoint now) { return notice_.Due(now, kRelayDropReportInterval); }

  // When the current second began: an allowance unused for long may be forgotten.
  Clock::TimePoint WindowStart() const { return window_start_; }

 private:
  const std::uint32_t lines_per_second_;
  const std::size_t bytes_per_second_;
  Clock::TimePoint window_start_{};
  std::uint32_t lines_ = 0;
  std::size_t bytes_ = 0;
  std::uint64_t dropped_ = 0;
  ReportLimiter report_;
  ReportLimiter notice_;
};

}  // namespace vek::server
