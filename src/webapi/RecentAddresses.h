#pragma once
// When each address was last noted, kept for a while in a fixed size however many addresses there
// are: the waiting line's memory of when each address was last served.
//
// Why not a table of the addresses themselves: a table bounded by forgetting the oldest forgets a
// crowd larger than itself between two of the crowd's own requests, and an address forgotten looks
// as if it was served longest ago. Here each address has a few slots it may be kept in, chosen by a
// keyed hash that a crowd cannot aim at another's slots; an address that finds them all in use
// marks them full for the same while, and while they are full every address of theirs not found
// counts as noted just now. So no address ever looks noted longer ago than it was before its while
// has passed: a crowd too large for the slots makes a newcomer sharing its slots look as recent as
// the crowd, never the crowd as old as a newcomer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "core/Clock.h"

namespace vek::server {

class RecentAddresses {
 public:
  // Remembers each address for how_long after it was last noted, in buckets of slots_per_bucket
  // slots each: the memory it takes is fixed here.
  RecentAddresses(std::size_t buckets, std::size_t slots_per_bucket, Clock::Duration how_long);

  // Notes the address now, remembered for how_long.
  void Note(const boost::asio::ip::address& from, Clock::TimePoint now);
  // When the address was last noted, if less than how_long ago; now when it is not found but may
  // have been noted since (its slots were all in use that lately); TimePoint::min() when it was
  // not noted within how_long.
  Clock::TimePoint LastNoted(const boost::asio::ip::address& from, Clock::TimePoint now) const;

 private:
  struct Slot {
    // The address's hash; 0 for a slot never used.
    std::uint64_t hash = 0;
    Clock::TimePoint noted{};
  };

  std::uint64_t Hash(const boost::asio::ip::address& from) const;
  std::size_t BucketOf(std::uint64_t hash) const {
    return static_cast<std::size_t>(hash % full_until_.size());
  }
  bool Holds(const Slot& slot, Clock::TimePoint now) const {
    return slot.hash != 0 && now - slot.noted < how_long_;
  }

  const std::size_t slots_per_bucket_;
  const Clock::Duration how_long_;
  // Chosen at random, so that nobody outside knows which addresses share slots.
  const std::uint64_t key_;
  std::vector<Slot> slots_;
  // Per bucket, until when an address not found in it counts as noted just now.
  std::vector<Clock::TimePoint> full_until_;
};

}  // namespace vek::server
