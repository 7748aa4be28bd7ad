// The failed sign-in limiter alone: each case runs attempts against one limiter and says which of
// them may go ahead to the backend.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "http/FailedAttemptLimiter.h"

namespace vek::test {
namespace {

using server::FailedAttemptLimiter;
using server::kMaxFailedSignInsPerAddressAndName;
using server::kMaxFailedSignInsPerName;

// Fixed starting tick for every ManualClock here, so each case runs from the same instant and none
// depends on the wall clock.
constexpr std::int64_t kStart = 17'040'672'000'000'000;

struct LimiterCase {
  const char* name;
  // {} gives the limiter's default limits; the cases that count against the kMax constants depend
  // on those defaults matching them.
  server::FailedAttemptLimits limits;
  // Runs the attempts; returns whether the last one may go ahead.
  std::function<bool(FailedAttemptLimiter&, server::ManualClock&)> attempts;
  // What attempts must return; a case whose earlier attempts are refused returns the opposite of
  // this, so that it fails.
  bool last_allowed;
};

// Lets gtest name a case in its output instead of dumping its bytes.
void PrintTo(const LimiterCase& c, std::ostream* os) {
  *os << c.name;
}

// Counts limit attempts of this address at this name; all of them must be let through.
void Fill(FailedAttemptLimiter& limiter, const server::Clock& clock, const std::string& address,
          const std::string& name, std::size_t limit = kMaxFailedSignInsPerAddressAndName) {
  // ASSERT_TRUE here returns only from Fill, so a refusal is recorded with its index while the
  // caller still makes its last attempt; the clock is not advanced, so every attempt falls at one
  // instant.
  for (std::size_t i = 0; i < limit; ++i) ASSERT_TRUE(limiter.TryCount(address, name, clock.Now())) << i;
}

class Limiter : public ::testing::TestWithParam<LimiterCase> {};

TEST_P(Limiter, LetsThroughOnlyWhatItShould) {
  const LimiterCase& c = GetParam();
  server::ManualClock clock(kStart);
  FailedAttemptLimiter limiter(c.limits);
  EXPECT_EQ(c.attempts(limiter, clock), c.last_allowed);
}

INSTANTIATE_TEST_SUITE_P(
    FailedSignIns, Limiter,
    ::testing::Values(
        LimiterCase{"OneAddressAtOneNameIsStopped", {},
                    [](FailedAttemptLimiter& l, server::ManualClock& clock) {
                      Fill(l, clock, "10.0.0.1", "victim");
                      return l.TryCount("10.0.0.1", "victim", clock.Now());
                    },
                    false},
        LimiterCase{"LetterCaseIsFolded", {},
                    [](FailedAttemptLimiter& l, server::ManualClock& clock) {
                      Fill(l, clock, "10.0.0.1", "victim");
                      // Differs from the filled name only in letter case; its refusal shows both
                      // spellings share one count.
                      return l.TryCount("10.0.0.1", "ViCTIM", clock.Now());
                    },
                    false},
        LimiterCase{"OneAddressAtManyNamesIsStopped", {},
                    [](FailedAttemptLimiter& l, server::ManualClock& clock) {
                      for (std::size_t i = 0; i < server::kMaxFailedSignInsPerAddress; ++i) {
                        // Each name is used once, so only the per-address bound can refuse; a
                        // refusal this early ends the case with the wrong answer.
                        if (!l.TryCount("10.0.0.1", "name" + std::to_string(i), clock.Now())) return true;
                      }
                      return l.TryCount("10.0.0.1", "another", clock.Now());
                    },
                    false},
        LimiterCase{"TheOwnerOnAnotherAddressGetsThrough", {},
                    [](FailedAttemptLimiter& l, server::ManualClock& clock) {
                      Fill(l, clock, "10.0.0.1", "owner");
                      return l.TryCount("10.0.0.2", "owner", clock.Now());
                    },
                    true},
        LimiterCase{"ManyAddressesAtOneNameReachTheCeiling", {},
                    [](FailedAttemptLimiter& l, server::ManualClock& clock) {
                      for (std::size_t i = 0; i < kMaxFailedSignInsPerName; ++i) {
                        const std::string address = "10.0.1." + std::to_string(i / kMaxFailedSignInsPerAddressAndName);
                        if (!l.TryCount(address, "victim", clock.Now())) return true;
                      }
                      // An address with no count of its own, so only the per-name ceiling can
                      // refuse it.
                      return l.TryCount("10.0.2.1", "victim", clock.Now());
                    },
                    false},
        LimiterCase{"AFullTableStillCounts", {5, 20, 100, std::chrono::minutes(1), 12},
                    [](FailedAttemptLimiter& l, server::ManualClock& clock) {
                      for (int i = 0; i < 100; ++i) {
                        // A hundred distinct address and name pairs counted first; whether each is
                        // let through is not checked.
                        l.TryCount("10.0.3." + std::to_string(i), "filler" + std::to_string(i), clock.Now());
                      }
                      Fill(l, clock, "10.0.0.1", "victim");
                      return l.TryCount("10.0.0.1", "victim", clock.Now());
                    },
                    false},
        LimiterCase{"ASuccessIsTakenBack", {},
                    [](FailedAttemptLimiter& l, server::ManualClock& clock) {
                      for (int i = 0; i < 50; ++i) {
                        if (!l.TryCount("10.0.0.1", "owner", clock.Now())) return false;
                        // Taking the count back after each attempt keeps it from growing, so all
                        // 50 rounds and the last attempt get through.
                        l.Forgive("10.0.0.1", "owner", clock.Now());
                      }
                      return l.TryCount("10.0.0.1", "owner", clock.Now());
                    },
                    true},
        LimiterCase{"TheWindowPasses", {},
                    [](FailedAttemptLimiter& l, server::ManualClock& clock) {
                      Fill(l, clock, "10.0.0.1", "victim");
                      // Exactly one window later: attempts whose age equals the window no longer
                      // count.
                      clock.Advance(server::kFailedSignInWindow);
                      return l.TryCount("10.0.0.1", "victim", clock.Now());
                    },
                    true}),
    [](const ::testing::TestParamInfo<LimiterCase>& info) { return std::string(info.param.name); });

TEST(FailedAttemptLimiter, ConcurrentAttemptsAreCountedBeforeTheyAreChecked) {
  server::ManualClock clock(kStart);
  FailedAttemptLimiter limiter;
  std::atomic<std::size_t> allowed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 20; ++i) {
    threads.emplace_back([&] {
      // All threads attempt the same pair at the same instant; if checking and counting were
      // separate steps, two threads could both see room and more than the bound would pass.
      if (limiter.TryCount("10.0.0.1", "victim", clock.Now())) ++allowed;
    });
  }
  // Every thread is joined before allowed is read and before the by-reference captures go out of
  // scope.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(allowed, kMaxFailedSignInsPerAddressAndName);
}

}  // namespace
}  // namespace vek::test
