// The waiting line's memory of what it knows of each address has a fixed size: it hands back what
// was noted of an address until its while has passed, or, for one it had no room for, what it would
// of an address never seen; never anything else, and nothing once the while has passed. One it has
// room for is told apart from an address never noted.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "webapi/RecentAddresses.h"
#include "webapi/WebApiLimits.h"

namespace vek::test {
namespace {
namespace recent_addresses_test {

using server::Clock;

constexpr auto kWhile = std::chrono::seconds(5);

// The n-th address of a crowd: IPv4 in 10.0.0.0/8, or IPv6 in fd00::/64.
boost::asio::ip::address CrowdAddress(std::size_t n, bool v6) {
  const auto number = static_cast<std::uint32_t>(n);
  if (!v6) return boost::asio::ip::address_v4((10u << 24) | number);
  boost::asio::ip::address_v6::bytes_type bytes{};
  bytes[0] = 0xfd;
  for (std::size_t i = 0; i < 4; ++i) bytes[15 - i] = static_cast<unsigned char>(number >> (8 * i));
  return boost::asio::ip::address_v6(bytes);
}

struct MemoryCase {
  const char* name;
  std::size_t buckets;
  std::size_t slots_per_bucket;
  std::size_t addresses;
  bool v6;
};

// What is noted of an address served at the given time.
server::RecentAddresses::Seen ServedAt(Clock::TimePoint when) {
  return server::RecentAddresses::Seen{when, Clock::TimePoint::max()};
}

// Whether the memory hands back for the address what was noted of one never seen.
bool Unseen(const server::RecentAddresses& memory, const boost::asio::ip::address& from,
            Clock::TimePoint now) {
  const server::RecentAddresses::Seen seen = memory.Find(from, now);
  return seen.served == Clock::TimePoint::min() && seen.asking_since == Clock::TimePoint::max();
}

// Each address of a crowd is handed back, until its while has passed, with what was noted of it, or
// (when its slots were all in use) as never seen; never as served at another time, and nothing of
// the crowd is left once the while has passed.
TEST(RecentAddresses, AnAddressIsHandedBackAsNotedOrAsNeverSeenAndNothingOutlastsTheWhile) {
  const std::vector<MemoryCase> cases = {
      {"a tiny memory, IPv4", 4, 2, 1'000, false},
      {"a tiny memory, IPv6", 4, 2, 1'000, true},
      {"the line's memory, a crowd it holds", server::kRecentAddressBuckets,
       server::kRecentAddressSlotsPerBucket, 16'000, false},
      {"the line's memory, a crowd far larger", server::kRecentAddressBuckets,
       server::kRecentAddressSlotsPerBucket, 400'000, true},
  };
  for (const MemoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    server::RecentAddresses memory(c.buckets, c.slots_per_bucket, kWhile);
    const Clock::TimePoint start{std::chrono::hours(1)};
    // The crowd is noted over the first second, each address once.
    const auto noted_at = [&](std::size_t n) {
      return start + std::chrono::nanoseconds(1'000'000'000LL * static_cast<std::int64_t>(n) /
                                              static_cast<std::int64_t>(c.addresses));
    };
    for (std::size_t n = 0; n < c.addresses; ++n)
      memory.Note(CrowdAddress(n, c.v6), ServedAt(noted_at(n)), noted_at(n));
    const Clock::TimePoint last_note = start + std::chrono::seconds(1);
    const Clock::TimePoint looked = start + kWhile - std::chrono::milliseconds(1);
    std::size_t kept = 0;
    std::size_t otherwise = 0;
    for (std::size_t n = 0; n < c.addresses; ++n) {
      const boost::asio::ip::address from = CrowdAddress(n, c.v6);
      if (memory.Find(from, looked).served == noted_at(n)) {
        ++kept;
      } else {
        otherwise += !Unseen(memory, from, looked);
      }
    }
    EXPECT_EQ(otherwise, 0u) << "handed back as served at another time";
    if (c.addresses <= c.buckets * c.slots_per_bucket / 16) EXPECT_EQ(kept, c.addresses);
    EXPECT_GT(kept, 0u);
    std::size_t remembered = 0;
    for (std::size_t n = 0; n < c.addresses; ++n)
      remembered += !Unseen(memory, CrowdAddress(n, c.v6), last_note + kWhile);
    EXPECT_EQ(remembered, 0u) << "remembered once the while had passed";
  }
}

// Sixteen thousand addresses noted, each again and again as a crowd asks: an address never noted
// is not remembered, nor is one whose while has passed, while the crowd's are, each at its last note.
TEST(RecentAddresses, AFreshAddressIsToldApartFromACrowdTheMemoryHolds) {
  server::RecentAddresses memory(server::kRecentAddressBuckets, server::kRecentAddressSlotsPerBucket, kWhile);
  Clock::TimePoint now{std::chrono::hours(1)};
  const boost::asio::ip::address fresh = boost::asio::ip::make_address("192.168.77.1");
  const boost::asio::ip::address back = boost::asio::ip::make_address("2001:db8::1");
  memory.Note(back, ServedAt(now), now);
  for (int round = 0; round < 10; ++round) {
    for (std::size_t n = 0; n < 16'000; ++n) memory.Note(CrowdAddress(n, n % 2 == 1), ServedAt(now), now);
    now += std::chrono::seconds(1);
  }
  EXPECT_TRUE(Unseen(memory, fresh, now));
  EXPECT_TRUE(Unseen(memory, back, now)) << "its while has passed";
  EXPECT_EQ(memory.Find(CrowdAddress(15'999, true), now).served, now - std::chrono::seconds(1));
  const server::RecentAddresses::Seen asking{Clock::TimePoint::min(), now};
  memory.Note(fresh, asking, now);
  EXPECT_EQ(memory.Find(fresh, now + kWhile - std::chrono::milliseconds(1)).asking_since, now);
  EXPECT_TRUE(Unseen(memory, fresh, now + kWhile));
}

// A memory of one slot: the address kept in it is handed back with its note; one it had no room
// for, and every other address, is handed back as never seen, at once and after; once the kept
// address's while has passed, the slot takes a new address. A crowd larger than the memory so
// leaves nothing that outlasts the while of what was kept.
TEST(RecentAddresses, AnAddressItHasNoRoomForCountsAsNeverSeen) {
  server::RecentAddresses memory(1, 1, kWhile);
  const Clock::TimePoint start{std::chrono::hours(1)};
  const boost::asio::ip::address kept = boost::asio::ip::make_address("10.0.0.1");
  const boost::asio::ip::address no_room = boost::asio::ip::make_address("10.0.0.2");
  const boost::asio::ip::address never = boost::asio::ip::make_address("10.0.0.3");
  memory.Note(kept, ServedAt(start), start);
  EXPECT_TRUE(Unseen(memory, never, start + std::chrono::seconds(1)));
  memory.Note(no_room, ServedAt(start + std::chrono::seconds(1)), start + std::chrono::seconds(1));
  const Clock::TimePoint later = start + std::chrono::seconds(2);
  EXPECT_EQ(memory.Find(kept, later).served, start);
  EXPECT_TRUE(Unseen(memory, no_room, later));
  EXPECT_TRUE(Unseen(memory, never, later));
  const Clock::TimePoint past = start + kWhile;
  EXPECT_TRUE(Unseen(memory, kept, past));
  EXPECT_TRUE(Unseen(memory, never, past));
  memory.Note(never, ServedAt(past), past);
  EXPECT_EQ(memory.Find(never, past).served, past) << "the slot is free again once the while has passed";
}

}  // namespace recent_addresses_test
}  // namespace
}  // namespace vek::test
