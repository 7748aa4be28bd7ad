// What one reader is sent of others' chat: everything while it keeps up, the heaviest senders
// dropped first once it falls behind, nothing at all near its bound, and a notice now and then.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "core/ReaderRelayBound.h"
#include "core/RelayAllowance.h"

namespace vek::server {
namespace {
namespace reader_relay_bound_test {

using Admission = ReaderRelayBound::Admission;

constexpr std::size_t kLine = 500;
constexpr std::uint32_t kHeavy = 7;
constexpr std::uint32_t kLight = 8;

Clock::TimePoint At(int milliseconds) {
  return Clock::TimePoint{} + std::chrono::milliseconds(milliseconds);
}

bool Relayed(const Admission& admission) {
  return admission.relay;
}

// What the reader is told with the log: nothing, or the count dropped since the last notice.
std::optional<std::uint64_t> Noticed(const Admission& admission) {
  EXPECT_FALSE(admission.relay);
  return admission.dropped_since_notice;
}

// The heavy sender has offered the reader its full allowance (ten lines a second) for five seconds.
constexpr int kAfterFlood = 5000;
void MakeHeavy(ReaderRelayBound& bound) {
  for (int i = 0; i < 50; ++i) bound.Admit(At(i * 100), kHeavy, kLine, 0);
}

// Well behind, but short of the hard mark.
constexpr std::size_t kBehind = kReaderBacklogSoft + 384 * 1024;

struct BacklogCase {
  std::size_t backlog;
  bool heavy_relayed;
  bool light_relayed;
};

void PrintTo(const BacklogCase& c, std::ostream* os) {
  *os << "backlog " << c.backlog;
}

class ReaderRelayBoundBacklog : public ::testing::TestWithParam<BacklogCase> {};

TEST_P(ReaderRelayBoundBacklog, DropsTheHeaviestSendersFirst) {
  const BacklogCase& c = GetParam();
  ReaderRelayBound bound;
  MakeHeavy(bound);
  EXPECT_EQ(Relayed(bound.Admit(At(kAfterFlood), kHeavy, kLine, c.backlog)), c.heavy_relayed);
  EXPECT_EQ(Relayed(bound.Admit(At(kAfterFlood), kLight, kLine, c.backlog)), c.light_relayed);
}

INSTANTIATE_TEST_SUITE_P(Backlogs, ReaderRelayBoundBacklog,
                         ::testing::Values(BacklogCase{0, true, true},
                                           BacklogCase{kReaderBacklogSoft - 1, true, true},
                                           // Past the soft mark the heavy sender is the first to go.
                                           BacklogCase{kBehind, false, true},
                                           BacklogCase{kReaderBacklogHard - 1024, false, true},
                                           // At the hard mark nobody gets through.
                                           BacklogCase{kReaderBacklogHard, false, false},
                                           BacklogCase{kReaderBacklogHard * 4, false, false}),
                         [](const ::testing::TestParamInfo<BacklogCase>& info) {
                           return "Backlog" + std::to_string(info.param.backlog);
                         });

TEST(ReaderRelayBound, ASendersWeightFadesOnceItStops) {
  ReaderRelayBound bound;
  MakeHeavy(bound);
  EXPECT_FALSE(Relayed(bound.Admit(At(kAfterFlood), kHeavy, kLine, kBehind)));
  // Silent for a long while, it weighs nothing again.
  EXPECT_TRUE(Relayed(bound.Admit(At(kAfterFlood) + 10 * kSenderWeightHalfLife, kHeavy, kLine, kBehind)));
}

TEST(ReaderRelayBound, DroppedLinesAreNoticedNowAndThen) {
  ReaderRelayBound bound;
  const std::size_t full = kReaderBacklogHard;
  EXPECT_EQ(Noticed(bound.Admit(At(0), kHeavy, kLine, full)), std::optional<std::uint64_t>(1));
  EXPECT_EQ(Noticed(bound.Admit(At(1), kHeavy, kLine, full)), std::nullopt);
  EXPECT_EQ(Noticed(bound.Admit(At(2), kLight, kLine, full)), std::nullopt);
  // The next notice counts the two held back and its own.
  EXPECT_EQ(Noticed(bound.Admit(At(0) + kReaderDropNoticeInterval, kHeavy, kLine, full)),
            std::optional<std::uint64_t>(3));
  EXPECT_EQ(Noticed(bound.Admit(At(1) + kReaderDropNoticeInterval, kHeavy, kLine, full)), std::nullopt);
}

TEST(RelayAllowance, AnAddressAllowsThreePlayersWorth) {
  RelayAllowance address(kAddressRelayLinesPerSecond, kAddressRelayBytesPerSecond);
  int admitted = 0;
  for (int i = 0; i < 100; ++i) {
    if (!address.Fits(At(0), 100)) continue;
    address.Charge(100);
    ++admitted;
  }
  EXPECT_EQ(admitted, static_cast<int>(3 * kRelayLinesPerSecond));
  // A new second, a new allowance.
  EXPECT_TRUE(address.Fits(At(1000), 100));
}

TEST(RelayAllowance, EachKindReportsItsOwnDropsNowAndThen) {
  RelayAllowance sender;
  using Count = std::optional<std::uint64_t>;
  EXPECT_EQ(sender.Drop(At(0), RelayKind::Chat), Count(1));
  EXPECT_EQ(sender.Drop(At(1), RelayKind::Chat), std::nullopt);
  // A vehicle change dropped meanwhile has its own line.
  EXPECT_EQ(sender.Drop(At(2), RelayKind::Vehicle), Count(1));
  EXPECT_EQ(sender.Drop(At(3), RelayKind::Chat), std::nullopt);
  // A report interval on, each line counts what its kind dropped since its last.
  EXPECT_EQ(sender.Drop(At(0) + kRelayDropReportInterval, RelayKind::Chat), Count(3));
  EXPECT_EQ(sender.Drop(At(2) + kRelayDropReportInterval, RelayKind::Vehicle), Count(1));
  EXPECT_EQ(sender.Drop(At(4) + kRelayDropReportInterval, RelayKind::Chat), std::nullopt);
}

}  // namespace reader_relay_bound_test
}  // namespace
}  // namespace vek::server
