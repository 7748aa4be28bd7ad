/*
 * A fixed table of slots is split into buckets. An address's keyed hash picks its bucket and also
 * stands for the address inside the slot, so Note and Find compare hashes only. Note overwrites
 * the address's own slot or takes the first slot that is unused or expired. Find treats a stale
 * entry like a missing one.
 */
#include "webapi/RecentAddresses.h"

#include <array>
#include <cstring>
#include <random>

namespace vek::server {

namespace {

// A bijective mix of 64 bits (the finaliser of MurmurHash3): every bit of the input moves about
// half of the output's.
std::uint64_t Mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

std::uint64_t RandomKey() {
  std::random_device random;
  return (static_cast<std::uint64_t>(random()) << 32) ^ random();
}

}  // namespace

RecentAddresses::RecentAddresses(std::size_t buckets, std::size_t slots_per_bucket, Clock::Duration how_long)
    : slots_per_bucket_(slots_per_bucket),
      how_long_(how_long),
      key_(RandomKey()),
      slots_(buckets * slots_per_bucket) {}

void RecentAddresses::Note(const boost::asio::ip::address& from, const Seen& seen, Clock::TimePoint now) {
  const std::uint64_t hash = Hash(from);
  Slot* const first = &slots_[BucketOf(hash) * slots_per_bucket_];
  Slot* unused = nullptr;
  for (Slot* slot = first; slot != first + slots_per_bucket_; ++slot) {
    if (slot->hash == hash) {
      *slot = Slot{hash, now, seen};
      return;
    }
    // Only the first free slot is remembered, but the loop goes on because the address's own slot
    // may lie further in the bucket.
    if (!unused && !Holds(*slot, now)) unused = slot;
  }
  // With no room it is not kept, and counts as never seen.
  if (unused) *unused = Slot{hash, now, seen};
}

RecentAddresses::Seen RecentAddresses::Find(const boost::asio::ip::address& from,
                                            Clock::TimePoint now) const {
  const std::uint64_t hash = Hash(from);
  const Slot* const first = &slots_[BucketOf(hash) * slots_per_bucket_];
  for (const Slot* slot = first; slot != first + slots_per_bucket_; ++slot) {
    if (slot->hash == hash) return Holds(*slot, now) ? slot->seen : Seen{};
  }
  return Seen{};
}

std::uint64_t RecentAddresses::Hash(const boost::asio::ip::address& from) const {
  std::array<unsigned char, 16> bytes{};
  // The family enters the hash so that an IPv4 address and an IPv6 one with the same leading bytes
  // differ. For IPv4, bytes 4 to 15 stay zero, so low is 0.
  std::uint64_t family = 4;
  if (from.is_v4()) {
    const auto v4 = from.to_v4().to_bytes();
    std::memcpy(bytes.data(), v4.data(), v4.size());
  } else {
    family = 6;
    const auto v6 = from.to_v6().to_bytes();
    std::memcpy(bytes.data(), v6.data(), v6.size());
  }
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  std::memcpy(&high, bytes.data(), sizeof high);
  std::memcpy(&low, bytes.data() + sizeof high, sizeof low);
  const std::uint64_t hash = Mix(Mix(Mix(key_ ^ family) ^ high) ^ low);
  // 0 marks a slot never used.
  return hash == 0 ? 1 : hash;
}

}  // namespace vek::server
