// The failed sign-in limiter alone: each case runs attempts against one limiter and says which of
// them may go ahead to the backend.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "login/FailedAttemptLimiter.h"
#include "support/ManualClock.h"

namespace vek::test {
namespace {
namespace failed_attempt_limiter_test {

using server::FailedAttemptLimiter;
using server::kMaxFailedSignInsPerAddressAndName;
using server::kMaxFailedSignInsPerName;

// A fixed start time for every case's manual clock, so each case begins at the same instant and
// its window arithmetic does not depend on the machine's clock.
constexpr std::int64_t kStart = 17'040'672'000'000'000;

// One table-driven case: the limits the limiter is built with, the attempts to run against it, and
// what the final attempt is expected to return.
struct LimiterCase {
  const char* name;
  server::FailedAttemptLimits limits;
  // Runs the attempts; returns whether the last one may go ahead.
  std::function<bool(FailedAttemptLimiter&, ManualClock&)> attempts;
  // The expected result of the attempts callback: true if the last attempt may go ahead.
  bool last_allowed;
};

// gtest prints a parameter through this overload, so a failing case shows its name rather than the
// struct's raw bytes.
void PrintTo(const LimiterCase& c, std::ostream* os) {
  *os << c.name;
}

// Counts limit attempts of this address at this name; all of them must be let through.
void Fill(FailedAttemptLimiter& limiter, const server::Clock& clock, const std::string& address,
          const std::string& name, std::size_t limit = kMaxFailedSignInsPerAddressAndName) {
  // Every attempt must be allowed, so this reaches the pair limit without passing it; the caller's
  // next attempt at the same address and name is then the first one over.
  for (std::size_t i = 0; i < limit; ++i) ASSERT_TRUE(limiter.TryCount(address, name, clock.Now())) << i;
}

// Fills the per-name ceiling of this name from many addresses, each within its own limits.
void FillNameCeiling(FailedAttemptLimiter& limiter, const server::Clock& clock, const std::string& name) {
  for (std::size_t i = 0; i < kMaxFailedSignInsPerName; ++i) {
    const std::string address = "10.0.1." + std::to_string(i / kMaxFailedSignInsPerAddressAndName);
    ASSERT_TRUE(limiter.TryCount(address, name, clock.Now())) << i;
  }
}

class Limiter : public ::testing::TestWithParam<LimiterCase> {};

// Each case builds its own clock and limiter, so no count carries over from one case to the next.
TEST_P(Limiter, LetsThroughOnlyWhatItShould) {
  const LimiterCase& c = GetParam();
  ManualClock clock(kStart);
  FailedAttemptLimiter limiter(c.limits);
  EXPECT_EQ(c.attempts(limiter, clock), c.last_allowed);
}

// The last argument names each generated test after its case's name, so the case names must be
// unique and valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(
    FailedSignIns, Limiter,
    ::testing::Values(
        LimiterCase{"OneAddressAtOneNameIsStopped",
                    {},
                    [](FailedAttemptLimiter& l, ManualClock& clock) {
                      // Five attempts fill the pair, and one more attempt at that pair is expected
                      // to be refused.
                      Fill(l, clock, "10.0.0.1", "victim");
                      return l.TryCount("10.0.0.1", "victim", clock.Now());
                    },
                    false},
        LimiterCase{"LetterCaseIsFolded",
                    {},
                    [](FailedAttemptLimiter& l, ManualClock& clock) {
                      Fill(l, clock, "10.0.0.1", "victim");
                      // The mixed-case name has to land on the same full key as "victim" for this
                      // attempt to be refused.
                      return l.TryCount("10.0.0.1", "ViCTIM", clock.Now());
                    },
                    false},
        LimiterCase{"OneAddressAtManyNamesIsStopped",
                    {},
                    [](FailedAttemptLimiter& l, ManualClock& clock) {
                      for (std::size_t i = 0; i < server::kMaxFailedSignInsPerAddress; ++i) {
                        // Each name is new, so only the address's own count grows. An early
                        // refusal returns true, which fails the case because it expects false.
                        if (!l.TryCount("10.0.0.1", "name" + std::to_string(i), clock.Now())) return true;
                      }
                      return l.TryCount("10.0.0.1", "another", clock.Now());
                    },
                    false},
        LimiterCase{"TheOwnerOnAnotherAddressGetsThrough",
                    {},
                    [](FailedAttemptLimiter& l, ManualClock& clock) {
                      Fill(l, clock, "10.0.0.1", "owner");
                      return l.TryCount("10.0.0.2", "owner", clock.Now());
                    },
                    true},
        LimiterCase{"ManyAddressesAtOneNameReachTheCeiling",
                    {},
                    [](FailedAttemptLimiter& l, ManualClock& clock) {
                      for (std::size_t i = 0; i < kMaxFailedSignInsPerName; ++i) {
                        const std::string address =
                            "10.0.1." + std::to_string(i / kMaxFailedSignInsPerAddressAndName);
                        if (!l.TryCount(address, "victim", clock.Now())) return true;
                      }
                      // A new address at the name, with no pair history of its own, is refused
                      // only because of the name's total.
                      return l.TryCount("10.0.2.1", "victim", clock.Now());
                    },
                    false},
        LimiterCase{"AFullTableStillCounts",
                    {5, 20, 100, std::chrono::minutes(1), 12},
                    [](FailedAttemptLimiter& l, ManualClock& clock) {
                      for (int i = 0; i < 100; ++i) {
                        // One hundred distinct addresses and names fill the table before the
                        // victim's attempts begin; their results are not checked.
                        l.TryCount("10.0.3." + std::to_string(i), "filler" + std::to_string(i), clock.Now());
                      }
                      Fill(l, clock, "10.0.0.1", "victim");
                      return l.TryCount("10.0.0.1", "victim", clock.Now());
                    },
                    false},
        LimiterCase{"TheOwnersKnownAddressPassesTheNameCeiling",
                    {},
                    [](FailedAttemptLimiter& l, ManualClock& clock) {
                      FillNameCeiling(l, clock, "owner");
                      // The fourth argument marks the address as one the owner is known to use,
                      // which lets the attempt past the name's ceiling.
                      return l.TryCount("10.0.9.9", "owner", clock.Now(), true);
                    },
                    true},
        LimiterCase{"AnUnknownAddressIsHeldToTheNameCeiling",
                    {},
                    [](FailedAttemptLimiter& l, ManualClock& clock) {
                      FillNameCeiling(l, clock, "owner");
                      return l.TryCount("10.0.9.9", "owner", clock.Now(), false);
                    },
                    false},
        LimiterCase{"AKnownAddressIsStillHeldToItsOwnLimit",
                    {},
                    [](FailedAttemptLimiter& l, ManualClock& clock) {
                      for (std::size_t i = 0; i < kMaxFailedSignInsPerAddressAndName; ++i) {
                        // Even a known address gets no more than the pair limit. An early refusal
                        // returns true and so fails the case.
                        if (!l.TryCount("10.0.0.1", "owner", clock.Now(), true)) return true;
                      }
                      return l.TryCount("10.0.0.1", "owner", clock.Now(), true);
                    },
                    false},
        LimiterCase{"ALimitedGuesserOutlivesAFloodOfJunkKeys",
                    {5, 20, 100, std::chrono::minutes(1), 12},
                    [](FailedAttemptLimiter& l, ManualClock& clock) {
                      Fill(l, clock, "10.0.0.1", "victim");
                      // The flood comes after the victim's pair is full, so the limiter must keep
                      // that refusing key rather than drop it to make room.
                      for (int i = 0; i < 100; ++i) {
                        l.TryCount("10.0.3." + std::to_string(i), "filler" + std::to_string(i), clock.Now());
                      }
                      return l.TryCount("10.0.0.1", "victim", clock.Now());
                    },
                    false},
        LimiterCase{"TenThousandJunkFailuresFromFiveHundredAddressesFlushNoLimit",
                    {},
                    [](FailedAttemptLimiter& l, ManualClock& clock) {
                      Fill(l, clock, "10.0.0.1", "victim");
                      for (int a = 0; a < 500; ++a) {
                        const std::string address =
                            "10.1." + std::to_string(a / 256) + "." + std::to_string(a % 256);
                        for (std::size_t n = 0; n < server::kMaxFailedSignInsPerAddress; ++n) {
                          l.TryCount(address, "junk" + std::to_string(a) + "-" + std::to_string(n),
                                     clock.Now());
                        }
                      }
                      return l.TryCount("10.0.0.1", "victim", clock.Now());
                    },
                    false},
        LimiterCase{"ARefusingKeyGoesWhenItsWindowEnds",
                    {5, 20, 100, std::chrono::minutes(1), 12},
                    [](FailedAttemptLimiter& l, ManualClock& clock) {
                      Fill(l, clock, "10.0.0.1", "victim");
                      // After a full window the victim's key is no longer refusing, so the fillers
                      // may push it out; either way the next attempt is expected to be allowed.
                      clock.Advance(server::kFailedSignInWindow);
                      for (int i = 0; i < 100; ++i) {
                        l.TryCount("10.0.3." + std::to_string(i), "filler" + std::to_string(i), clock.Now());
                      }
                      return l.TryCount("10.0.0.1", "victim", clock.Now());
                    },
                    true},
        LimiterCase{"ATableFullOfRefusingKeysStillCountsAFreshAddress",
                    {1, 20, 100, std::chrono::minutes(1), 6},
                    [](FailedAttemptLimiter& l, ManualClock& clock) {
                      // Each attempt fills three keys, its pair key at once refusing;
                      // the name and address keys are below their limits and give way.
                      for (int i = 0; i < 6; ++i) {
                        l.TryCount("10.0.4." + std::to_string(i), "name" + std::to_string(i), clock.Now());
                      }
                      // Although every slot is already taken, the fresh address and name must
                      // still be counted and let through.
                      return l.TryCount("10.0.5.1", "fresh", clock.Now());
                    },
                    true},
        LimiterCase{"TheAddressHoldingMostKeysGivesUpItsPairsForAFreshAddressAndStaysRefused",
                    {1, 3, 1, std::chrono::minutes(1), 7},
                    [](FailedAttemptLimiter& l, ManualClock& clock) {
                      // Three names from one address: its three pair keys, its own and the three
                      // names' all refusing, and the table full.
                      for (const char* name : {"a", "b", "c"}) {
                        // Any refusal here returns false, which fails the case because it expects
                        // true.
                        if (!l.TryCount("10.0.0.1", name, clock.Now())) return false;
                      }
                      return l.TryCount("10.0.5.1", "fresh", clock.Now()) &&
                             !l.TryCount("10.0.0.1", "d", clock.Now());
                    },
                    true},
        LimiterCase{"ANamesCeilingIsNeverGivenUp",
                    {1, 1, 1, std::chrono::minutes(1), 3},
                    [](FailedAttemptLimiter& l, ManualClock& clock) {
                      // With the pair limit at 1, the first attempt must pass; returning true on a
                      // refusal fails the case.
                      if (!l.TryCount("10.0.0.1", "victim", clock.Now())) return true;
                      l.TryCount("10.0.0.2", "other", clock.Now());
                      // The other attempt has filled the table, yet the victim's name key, now at
                      // its ceiling, must still refuse a new address.
                      return l.TryCount("10.0.0.3", "victim", clock.Now());
                    },
                    false},
        LimiterCase{"ASuccessIsTakenBack",
                    {},
                    [](FailedAttemptLimiter& l, ManualClock& clock) {
                      for (int i = 0; i < 50; ++i) {
                        // Fifty rounds go far past the pair limit. Only if each Forgive takes back
                        // its attempt does the loop keep getting through.
                        if (!l.TryCount("10.0.0.1", "owner", clock.Now())) return false;
                        l.Forgive("10.0.0.1", "owner", clock.Now());
                      }
                      return l.TryCount("10.0.0.1", "owner", clock.Now());
                    },
                    true},
        LimiterCase{"TheWindowPasses",
                    {},
                    [](FailedAttemptLimiter& l, ManualClock& clock) {
                      Fill(l, clock, "10.0.0.1", "victim");
                      // Advancing by exactly the window is enough to allow the full pair again.
                      clock.Advance(server::kFailedSignInWindow);
                      return l.TryCount("10.0.0.1", "victim", clock.Now());
                    },
                    true}),
    [](const ::testing::TestParamInfo<LimiterCase>& info) { return std::string(info.param.name); });

TEST(FailedAttemptLimiter, ConcurrentAttemptsAreCountedBeforeTheyAreChecked) {
  ManualClock clock(kStart);
  FailedAttemptLimiter limiter;
  // Atomic because every thread increments it together.
  std::atomic<std::size_t> allowed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 20; ++i) {
    threads.emplace_back([&] {
      // All threads share one pair and one instant. The count can equal the limit only if each
      // check and its count happen as one step; otherwise several threads could pass the same
      // check.
      if (limiter.TryCount("10.0.0.1", "victim", clock.Now())) ++allowed;
    });
  }
  // Joining every thread first ensures no increment lands after the comparison.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(allowed, kMaxFailedSignInsPerAddressAndName);
}

}  // namespace failed_attempt_limiter_test
}  // namespace
}  // namespace vek::test
