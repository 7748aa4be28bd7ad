#pragma once
// What one reader is sent of what other players relay (chat, vehicle changes). Each sender keeps
// inside its allowance, yet many senders together can relay more than a slow reader takes, until
// its send queue overflows and the reader is disconnected. Past a backlog, relays for this reader
// are dropped, the heaviest senders' first: each sender's recent bytes to the reader are weighed,
// and the weight a sender may have and still get through falls as the backlog grows, to nothing
// well before the send-queue bound. A bystander who said little still gets through while the
// flood is held back. Kept on the reader's connection; the relay budget serializes every use.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "core/Clock.h"
#include "core/CoreLimits.h"
#include "wire/RefusalReporter.h"

namespace vek::server {

class ReaderRelayBound {
 public:
  static constexpr std::string_view component_name = "class vek::server::ReaderRelayBound";

  struct Admission {
    bool relay = false;
    // When a dropped relay is due to be told to the reader (with the log): the relays dropped since
    // the last notice, this one included.
    std::optional<std::uint64_t> dropped_since_notice;
  };

  // A relay of bytes from the sender (a connection id), for a reader with backlog bytes unsent.
  Admission Admit(Clock::TimePoint now, std::uint32_t sender, std::size_t bytes, std::size_t backlog);

 private:
  struct Weight {
    double bytes = 0;
    Clock::TimePoint at{};
  };

  static double Decayed(const Weight& weight, Clock::TimePoint now);
  void SweepForgotten(Clock::TimePoint now);

  std::unordered_map<std::uint32_t, Weight> weights_;
  Clock::TimePoint last_sweep_{};
  RefusalReporter<> dropped_;
};

}  // namespace vek::server
