// The plausibility check of received vehicle states: speed first, then position.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "support/LogCapture.h"
#include "world/VerificationService.h"

namespace vek::test {
namespace {
namespace sync_packet_check_test {

// NaN and infinity go into both the velocity and the position rows, so the table pins down that a
// non-finite component fails each check instead of passing it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One row of the table: verify sets verifySyncPackets, reason is what CheckSyncPacket must return
// (nullopt when the state passes), and noisy_other_bytes fills every field outside position and
// velocity with all ones.
struct SyncCase {
  const char* name;
  bool verify;
  std::array<float, 3> position;
  std::array<float, 3> velocity;
  std::optional<std::string> reason;
  bool noisy_other_bytes = false;
};
void PrintTo(const SyncCase& c, std::ostream* os) {
  *os << c.name;
}

// Without noisy_other_bytes the other fields keep SyncState's defaults; with it they are all 0xFF,
// so OtherBytesAreNotLookedAt shows those bytes cannot change the answer.
SyncState State(const SyncCase& c) {
  SyncState state;
  if (c.noisy_other_bytes) {
    state.opaque_0.fill(0xFF);
    state.opaque_32.fill(0xFF);
    state.flags = 0xFFFFFFFF;
  }
  state.position = c.position;
  state.velocity = c.velocity;
  return state;
}

class SyncPacketCheck : public ::testing::TestWithParam<SyncCase> {};

// A fresh VerificationService for each row, with a captured logger and an empty remote restriction
// source, so only the verify flag and the state decide the result.
TEST_P(SyncPacketCheck, GivesTheReasonOrNothing) {
  const SyncCase& c = GetParam();
  server::VerificationConfig config;
  config.verifySyncPackets = c.verify;
  LogCapture log;
  const server::VerificationService service(config, log.Logger(), server::RemoteRestrictionSource{});
  EXPECT_EQ(service.CheckSyncPacket(State(c)), c.reason);
}

const std::string kSpeed = "Speed limit reached";
const std::string kPosition = "Invalid position";

// The limit is on the length of the velocity, not on one component: {100, 60, 50} has length
// sqrt(10000 + 3600 + 2500) = sqrt(16100), about 126.9, which fails though each part is under 125.
// Speed is judged before position, so a state that fails both reports kSpeed. Positions pass on
// ±30000 and fail at 30000.5 on either side.
INSTANTIATE_TEST_SUITE_P(
    Cases, SyncPacketCheck,
    ::testing::Values(SyncCase{"OffLetsAnythingPass", false, {0, kNaN, 0}, {1000, 0, 0}, std::nullopt},
                      SyncCase{"OffLetsNaNVelocityPass", false, {0, 0, 0}, {kNaN, 0, 0}, std::nullopt},
                      SyncCase{"AtRest", true, {0, 0, 0}, {0, 0, 0}, std::nullopt},
                      SyncCase{"ExactlyTheSpeedLimit", true, {0, 0, 0}, {125, 0, 0}, std::nullopt},
                      SyncCase{"JustOverTheSpeedLimit", true, {0, 0, 0}, {125.01F, 0, 0}, kSpeed},
                      SyncCase{"OverTheLimitOnlyAsAWhole", true, {0, 0, 0}, {100, 60, 50}, kSpeed},
                      SyncCase{"NegativeComponentsCountToo", true, {0, 0, 0}, {0, 0, -125.5F}, kSpeed},
                      SyncCase{"InfiniteVelocity", true, {0, 0, 0}, {0, kInf, 0}, kSpeed},
                      SyncCase{"NaNVelocity", true, {0, 0, 0}, {kNaN, 0, 0}, kSpeed},
                      SyncCase{"NaNInLastVelocityComponent", true, {10, 20, 30}, {1, 2, kNaN}, kSpeed},
                      SyncCase{"SpeedIsTestedBeforePosition", true, {0, 0, kNaN}, {200, 0, 0}, kSpeed},
                      SyncCase{"NaNVelocityAndNaNPosition", true, {kNaN, 0, 0}, {kNaN, 0, 0}, kSpeed},
                      SyncCase{"PositionOnTheBoxEdge", true, {30000, -30000, 30000}, {0, 0, 0}, std::nullopt},
                      SyncCase{"PositionJustOutside", true, {0, 30000.5F, 0}, {0, 0, 0}, kPosition},
                      SyncCase{"PositionJustOutsideNegative", true, {-30000.5F, 0, 0}, {0, 0, 0}, kPosition},
                      SyncCase{"NaNInThirdPositionComponent", true, {0, 0, kNaN}, {0, 0, 0}, kPosition},
                      SyncCase{"InfinitePosition", true, {0, -kInf, 0}, {0, 0, 0}, kPosition},
                      SyncCase{"OtherBytesAreNotLookedAt", true, {1, 2, 3}, {4, 5, 6}, std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace sync_packet_check_test
}  // namespace
}  // namespace vek::test
