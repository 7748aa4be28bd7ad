/*
 * Weighs each sender's recent bytes to one reader with exponential decay, and admits or drops a
 * relay by the reader's send backlog. Admit first sweeps stale entries, then decays the sender's
 * weight and adds this relay to it. It then compares the weight from before this relay with a bar
 * that falls from kHeavySenderBytes at the soft backlog to zero at the hard one. Drops go to one
 * reporter, which yields a total when a notice is due.
 */
#include "core/ReaderRelayBound.h"

#include <chrono>
#include <cmath>

namespace vek::server {

namespace {

// Entries the table keeps before it looks for forgotten ones: a reader's usual company.
constexpr std::size_t kSweepAbove = 64;

}  // namespace

double ReaderRelayBound::Decayed(const Weight& weight, Clock::TimePoint now) {
  if (now <= weight.at) return weight.bytes;
  // Example: with a two-second half-life, 4 seconds since the last relay make 2 half-lives, so
  // 1000 bytes decay to 250.
  const double half_lives = std::chrono::duration<double>(now - weight.at).count() /
                            std::chrono::duration<double>(kSenderWeightHalfLife).count();
  return weight.bytes * std::exp2(-half_lives);
}

void ReaderRelayBound::SweepForgotten(Clock::TimePoint now) {
  // Sweeps only when the table has grown past kSweepAbove and a full forgotten-after span has
  // passed since the last sweep, so a busy reader does not scan its table on every relay.
  if (weights_.size() <= kSweepAbove || now - last_sweep_ < kSenderWeightForgottenAfter) return;
  last_sweep_ = now;
  std::erase_if(weights_,
                [&](const auto& entry) { return now - entry.second.at >= kSenderWeightForgottenAfter; });
}

ReaderRelayBound::Admission ReaderRelayBound::Admit(Clock::TimePoint now, std::uint32_t sender,
                                                    std::size_t bytes, std::size_t backlog) {
  SweepForgotten(now);
  Weight& weight = weights_[sender];
  // What the sender offers counts, dropped or not: a flood stays heavy while it is held back.
  const double before = Decayed(weight, now);
  weight.bytes = before + static_cast<double>(bytes);
  weight.at = now;

  if (backlog < kReaderBacklogSoft) return {.relay = true, .dropped_since_notice = std::nullopt};
  if (backlog < kReaderBacklogHard) {
    // Example: at a 640 KiB backlog the bar is 16 KiB × (1024 − 640) / (1024 − 256) = 8 KiB, so a
    // sender weighing under 8 KiB before this relay still gets through; at or past the hard mark
    // every relay falls through to the drop.
    const double bar = kHeavySenderBytes * static_cast<double>(kReaderBacklogHard - backlog) /
                       static_cast<double>(kReaderBacklogHard - kReaderBacklogSoft);
    if (before < bar) return {.relay = true, .dropped_since_notice = std::nullopt};
  }
  dropped_.Add();
  const std::optional<RefusalReporter<>::Totals> due = dropped_.Due(now, kReaderDropNoticeInterval);
  if (!due) return {.relay = false, .dropped_since_notice = std::nullopt};
  return {.relay = false, .dropped_since_notice = (*due)[0]};
}

}  // namespace vek::server
