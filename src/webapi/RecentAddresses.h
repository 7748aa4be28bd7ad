#pragma once
// Addresses remembered for a while in a fixed size, however many there are: the waiting line's
// memory of the addresses it has told to come back later or whose last request has ended.
//
// Why not a table of the addresses themselves: a table bounded by forgetting the oldest forgets a
// crowd larger than itself between two of the crowd's own requests, and an address forgotten looks
// like a newcomer. Here each address has a few slots it may be kept in, chosen by a keyed hash that
// a crowd cannot aim at another's slots; an address that finds them all in use marks them full for
// the same while, and while they are full every address of theirs not found counts as remembered.
// So no address is ever forgotten before its while has passed: a crowd too large for the slots
// makes a newcomer sharing its slots count as one of the crowd, never the crowd a newcomer.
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

  // Remembers the address for how_long from now.
  void Note(const boost::asio::ip::address& from, Clock::TimePoint now);
  // Whether the address was noted less than how_long ago, or may have been: its slots were all
  // in use that lately.
  bool Remembers(const boost::asio::ip::address& from, Clock::TimePoint now) const;

 private:
  struct Slot {
    // The address's hash; 0 for a slot never used.
    std::uint64_t hash = 0;
    Clock::TimePoint until = Clock::TimePoint::min();
  };

  std::uint64_t Hash(const boost::asio::ip::address& from) const;
  std::size_t BucketOf(std::uint64_t hash) const {
    return static_cast<std::size_t>(hash % full_until_.size());
  }

  const std::size_t slots_per_bucket_;
  const Clock::Duration how_long_;
  // Chosen at random, so that nobody outside knows which addresses share slots.
  const std::uint64_t key_;
  std::vector<Slot> slots_;
  // Per bucket, until when an address not found in it counts as remembered.
  std::vector<Clock::TimePoint> full_until_;
};

}  // namespace vek::server
