#pragma once
// What the waiting line knows of each address it has seen lately (when it was last served, and
// since when it has asked unanswered), kept for a while in a fixed size however many addresses
// there are.
//
// Each address has a few slots it may be kept in, chosen by a keyed hash that a crowd cannot aim at
// another's slots. An address that finds them all in use is not kept: it is handed back as one never
// seen, which the line counts as served as long ago as it ever counts anyone. So a crowd too large
// for the slots gains no more than an address that kept away, and leaves nothing behind once the
// while of its last address kept has passed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "core/Clock.h"

namespace vek::server {

class RecentAddresses {
 public:
  // What the line knows of an address; as for one never seen unless it was noted within the while.
  struct Seen {
    // When a request of it was last answered or begun at work; TimePoint::min() for never.
    Clock::TimePoint served = Clock::TimePoint::min();
    // When it began asking without an answer since; TimePoint::max() while it asks nothing.
    Clock::TimePoint asking_since = Clock::TimePoint::max();
    // When it last asked; TimePoint::min() for never.
    Clock::TimePoint asked = Clock::TimePoint::min();
  };

  // Remembers each address for how_long after it was last noted, in buckets of slots_per_bucket
  // slots each: the memory it takes is fixed here.
  RecentAddresses(std::size_t buckets, std::size_t slots_per_bucket, Clock::Duration how_long);

  // Notes what is known of the address now, remembered for how_long if it finds a slot.
  void Note(const boost::asio::ip::address& from, const Seen& seen, Clock::TimePoint now);
  // What was last noted of the address, if less than how_long ago; else as for one never seen.
  Seen Find(const boost::asio::ip::address& from, Clock::TimePoint now) const;

 private:
  struct Slot {
    // The address's hash; 0 for a slot never used.
    std::uint64_t hash = 0;
    Clock::TimePoint noted{};
    Seen seen;
  };

  std::uint64_t Hash(const boost::asio::ip::address& from) const;
  std::size_t BucketOf(std::uint64_t hash) const {
    return static_cast<std::size_t>(hash % (slots_.size() / slots_per_bucket_));
  }
  bool Holds(const Slot& slot, Clock::TimePoint now) const {
    return slot.hash != 0 && now - slot.noted < how_long_;
  }

  const std::size_t slots_per_bucket_;
  const Clock::Duration how_long_;
  // Chosen at random, so that nobody outside knows which addresses share slots.
  const std::uint64_t key_;
  std::vector<Slot> slots_;
};

}  // namespace vek::server
