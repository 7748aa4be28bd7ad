#pragma once
// What one reader is sent of other players' chat. Each sender keeps inside its allowance, yet many
// senders together can relay more than a slow reader takes, until its send queue overflows and the
// reader is disconnected. Past a backlog, lines for this reader are dropped, the heaviest senders'
// first: each sender's recent bytes to the reader are weighed, and the weight a sender may have and
// still get through falls as the backlog grows, to nothing well before the send-queue bound. A
// bystander who said little still gets through while the flood is held back. Kept on the reader's
// connection; the chat service serializes every use.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "chat/ReportLimiter.h"
#include "core/Clock.h"

namespace vek::server {

// Below this many unsent bytes every line is relayed: far above what a reader that keeps up ever
// has waiting (a second of the heaviest chat is some tens of kilobytes).
inline constexpr std::size_t kReaderBacklogSoft = 256 * 1024;
// At this many nothing more of others' chat is queued for the reader: an eighth of the send-queue
// bound that closes a connection, so the flood can never take a reader there.
inline constexpr std::size_t kReaderBacklogHard = 1024 * 1024;
// The recent weight that no longer gets through at the soft mark; the bar falls in step with the
// backlog to nothing at the hard mark. A sender at its full allowance weighs some 14 KiB.
inline constexpr double kHeavySenderBytes = 16 * 1024;
// A sender's weight with a reader halves this often, so that who is heavy follows what happens now.
inline constexpr Clock::Duration kSenderWeightHalfLife = std::chrono::seconds(2);
// A sender silent towards the reader this long weighs nothing worth keeping (under 1/30,000 of
// what it had); its entry goes at the next sweep.
inline constexpr Clock::Duration kSenderWeightForgottenAfter = 15 * kSenderWeightHalfLife;
// The reader hears that lines were dropped for it at most this often, however long the flood goes on.
inline constexpr Clock::Duration kReaderDropNoticeInterval = std::chrono::seconds(10);

class ReaderRelayBound {
 public:
  static constexpr std::string_view component_name = "class vek::server::ReaderRelayBound";

  enum class Verdict {
    Relay,
    // Dropped, and the reader is due to hear of it (with the log).
    DropAndNotify,
    Drop,
  };

  // A line of bytes from the sender (a connection id), for a reader with backlog bytes unsent.
  Verdict Admit(Clock::TimePoint now, std::uint32_t sender, std::size_t bytes, std::size_t backlog);

  // Lines dropped since the last notice, the one being noticed included; reset by the call.
  std::uint64_t TakeDroppedCount();

 private:
  struct Weight {
    double bytes = 0;
    Clock::TimePoint at{};
  };

  static double Decayed(const Weight& weight, Clock::TimePoint now);
  void SweepForgotten(Clock::TimePoint now);

  std::unordered_map<std::uint32_t, Weight> weights_;
  Clock::TimePoint last_sweep_{};
  std::uint64_t dropped_ = 0;
  ReportLimiter notice_;
};

}  // namespace vek::server
