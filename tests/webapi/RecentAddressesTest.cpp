// The waiting line's memory of when addresses were served has a fixed size and never hands back an
// earlier time than an address was noted at before its while has passed, however many addresses
// come after it: those it has no room for count as noted just now, never as not noted. One it has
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

TEST(RecentAddresses, NoAddressIsForgottenBeforeItsWhileHoweverManyComeAfter) {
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
    for (std::size_t n = 0; n < c.addresses; ++n) memory.Note(CrowdAddress(n, c.v6), noted_at(n));
    const Clock::TimePoint last_note = start + std::chrono::seconds(1);
    const Clock::TimePoint looked = start + kWhile - std::chrono::milliseconds(1);
    std::size_t forgotten = 0;
    for (std::size_t n = 0; n < c.addresses; ++n)
      forgotten += memory.LastNoted(CrowdAddress(n, c.v6), looked) < noted_at(n);
    EXPECT_EQ(forgotten, 0u) << "handed back as noted earlier, or never, before their while had passed";
    std::size_t remembered = 0;
    for (std::size_t n = 0; n < c.addresses; ++n)
      remembered += memory.LastNoted(CrowdAddress(n, c.v6), last_note + kWhile) != Clock::TimePoint::min();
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
  memory.Note(back, now);
  for (int round = 0; round < 10; ++round) {
    for (std::size_t n = 0; n < 16'000; ++n) memory.Note(CrowdAddress(n, n % 2 == 1), now);
    now += std::chrono::seconds(1);
  }
  EXPECT_EQ(memory.LastNoted(fresh, now), Clock::TimePoint::min());
  EXPECT_EQ(memory.LastNoted(back, now), Clock::TimePoint::min()) << "its while has passed";
  EXPECT_EQ(memory.LastNoted(CrowdAddress(15'999, true), now), now - std::chrono::seconds(1));
  memory.Note(fresh, now);
  EXPECT_EQ(memory.LastNoted(fresh, now + kWhile - std::chrono::milliseconds(1)), now);
  EXPECT_EQ(memory.LastNoted(fresh, now + kWhile), Clock::TimePoint::min());
}

// A memory of one slot: the address kept in it is handed back at its note, and while an address it
// had no room for is remembered, every other address counts as noted just now.
TEST(RecentAddresses, AnAddressItHasNoRoomForCountsAsNotedJustNow) {
  server::RecentAddresses memory(1, 1, kWhile);
  const Clock::TimePoint start{std::chrono::hours(1)};
  const boost::asio::ip::address kept = boost::asio::ip::make_address("10.0.0.1");
  const boost::asio::ip::address no_room = boost::asio::ip::make_address("10.0.0.2");
  const boost::asio::ip::address never = boost::asio::ip::make_address("10.0.0.3");
  memory.Note(kept, start);
  EXPECT_EQ(memory.LastNoted(never, start + std::chrono::seconds(1)), Clock::TimePoint::min());
  memory.Note(no_room, start + std::chrono::seconds(1));
  const Clock::TimePoint later = start + std::chrono::seconds(2);
  EXPECT_EQ(memory.LastNoted(kept, later), start);
  EXPECT_EQ(memory.LastNoted(no_room, later), later);
  EXPECT_EQ(memory.LastNoted(never, later), later);
  const Clock::TimePoint past = start + std::chrono::seconds(1) + kWhile;
  EXPECT_EQ(memory.LastNoted(kept, past), Clock::TimePoint::min());
  EXPECT_EQ(memory.LastNoted(never, past), Clock::TimePoint::min());
}

}  // namespace recent_addresses_test
}  // namespace
}  // namespace vek::test
