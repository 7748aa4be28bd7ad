// The one reporter of refusal counts: the first refusal is told at once, later ones at most once per
// interval, each line with what was refused since the line before it.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "wire/RefusalReporter.h"

namespace {
namespace refusal_reporter_test {

using Reporter = vek::RefusalReporter<2>;
using std::chrono::seconds;

TEST(RefusalReporter, TellsTheFirstAtOnceThenOncePerIntervalWithTheCountsSince) {
  const vek::ReportLimiter::TimePoint start{};
  const seconds interval{10};
  Reporter reporter;

  reporter.Add(0, 3);
  reporter.Add(1);
  EXPECT_EQ(reporter.Due(start, interval), (Reporter::Totals{3, 1}));

  reporter.Add(1, 2);
  EXPECT_EQ(reporter.Due(start + seconds{9}, interval), std::nullopt);
  reporter.Add(0);
  EXPECT_EQ(reporter.Due(start + seconds{10}, interval), (Reporter::Totals{1, 2}));

  // Counts start over with each line, and the interval runs from the last line.
  EXPECT_EQ(reporter.Due(start + seconds{15}, interval), std::nullopt);
  EXPECT_EQ(reporter.Due(start + seconds{20}, interval), (Reporter::Totals{0, 0}));
}

}  // namespace refusal_reporter_test
}  // namespace
