// The waiting line's memory of addresses has a fixed size and never forgets an address before its
// while has passed, however many addresses come after it: those it has no room for count as
// remembered, never as newcomers. One it has room for is told apart from a newcomer.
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
    for (std::size_t n = 0; n < c.addresses; ++n)
      memory.Note(CrowdAddress(n, c.v6),
                  start + std::chrono::nanoseconds(1'000'000'000LL * static_cast<std::int64_t>(n) /
                                                   static_cast<std::int64_t>(c.addresses)));
    const Clock::TimePoint last_note = start + std::chrono::seconds(1);
    std::size_t forgotten = 0;
    for (std::size_t n = 0; n < c.addresses; ++n)
      forgotten += !memory.Remembers(CrowdAddress(n, c.v6), start + kWhile - std::chrono::milliseconds(1));
    EXPECT_EQ(forgotten, 0u) << "forgotten before their while had passed";
    std::size_t remembered = 0;
    for (std::size_t n = 0; n < c.addresses; ++n)
      remembered += memory.Remembers(CrowdAddress(n, c.v6), last_note + kWhile);
    EXPECT_EQ(remembered, 0u) << "remembered once the while had passed";
  }
}

// Sixteen thousand addresses noted, each again and again as a crowd asks: an address never noted
// is not remembered, nor is one whose while has passed, while the crowd's are.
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
  EXPECT_FALSE(memory.Remembers(fresh, now));
  EXPECT_FALSE(memory.Remembers(back, now)) << "its while has passed";
  EXPECT_TRUE(memory.Remembers(CrowdAddress(15'999, true), now));
  memory.Note(fresh, now);
  EXPECT_TRUE(memory.Remembers(fresh, now + kWhile - std::chrono::milliseconds(1)));
  EXPECT_FALSE(memory.Remembers(fresh, now + kWhile));
}

}  // namespace recent_addresses_test
}  // namespace
}  // namespace vek::test
