// The career's settling work at the stop: every kind names what it leaves undone through the one
// road, so that a kind the stop has never heard of is named as a payment or a race reward is.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "career/CareerServiceFixture.h"
#include "career/Delivery.h"
#include "career/SettlingWork.h"

namespace vek::test {
namespace {
namespace settling_work_test {

using career::CareerWork;

std::size_t LinesOf(const LogCapture& log, const std::string& line) {
  const auto lines = log.Lines();
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Named at the signal while in flight; once the stop has ended, its settling task is refused and
// the piece it was for named as left undone, once; a piece that settled is named no more.
TEST(SettlingWork, ANewKindIsNamedInFlightAtTheSignalAndWhenTheStopLeavesItUndone) {
  CareerServiceFixture f;
  career::SettlingWork& settling = *f.Service().Settling();
  const auto settled = settling.Begin(std::make_shared<Delivery>("a car to 'alice'"));
  const auto left = settling.Begin(std::make_shared<Delivery>("a car to 'bob'"));

  f.Service().NameSettlingInFlight();
  EXPECT_EQ(LinesOf(f.Log(), "[warning] Delivery in flight: a car to 'alice'"), 1u);
  EXPECT_EQ(LinesOf(f.Log(), "[warning] Delivery in flight: a car to 'bob'"), 1u);

  settling.End(settled);
  f.Service().Shutdown();
  std::atomic<bool> ran{false};
  for (int tries = 0; tries < 2; ++tries) {
    EXPECT_FALSE(f.Service().RunTask(
        "bob", [&] { ran = true; }, CareerWork::Moves, {}, left));
    EXPECT_FALSE(f.Service().RunTask(
        "alice", [&] { ran = true; }, CareerWork::Moves, {}, settled));
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(LinesOf(f.Log(), "[error] Delivery not made: a car to 'bob'"), 1u);
  EXPECT_EQ(LinesOf(f.Log(), "[error] Delivery not made: a car to 'alice'"), 0u);
  EXPECT_EQ(settling.Count(), 0u);
}

// The ticket alone marks settling work, whatever kind of work the task is posted as: it runs for a
// player who has gone, and once the stop has ended it is refused and its piece named as left
// undone, as a payment's or a race reward's; a task with no ticket names nothing.
TEST(SettlingWork, ATicketMarksSettlingWorkWhateverTheKindItIsPostedAs) {
  CareerServiceFixture f;
  career::SettlingWork& settling = *f.Service().Settling();
  const auto gone = [] { return false; };
  for (const CareerWork kind : {CareerWork::Plain, CareerWork::Moves}) {
    SCOPED_TRACE(static_cast<int>(kind));
    std::promise<void> ran;
    const auto piece = settling.Begin(std::make_shared<Delivery>("a car to 'carol'"));
    ASSERT_TRUE(f.Service().RunTask(
        "carol",
        [&] {
          settling.End(piece);
          ran.set_value();
        },
        kind, gone, piece));
    EXPECT_EQ(ran.get_future().wait_for(kCareerWait), std::future_status::ready);
  }

  const auto plain = settling.Begin(std::make_shared<Delivery>("a car to 'dave'"));
  const auto moving = settling.Begin(std::make_shared<Delivery>("a car to 'erin'"));
  f.Service().Shutdown();
  std::atomic<bool> ran{false};
  EXPECT_FALSE(f.Service().RunTask(
      "dave", [&] { ran = true; }, CareerWork::Plain, gone, plain));
  EXPECT_FALSE(f.Service().RunTask(
      "erin", [&] { ran = true; }, CareerWork::Moves, {}, moving));
  EXPECT_FALSE(f.Service().RunTask(
      "frank", [&] { ran = true; }, CareerWork::Moves));
  EXPECT_FALSE(ran);
  EXPECT_EQ(LinesOf(f.Log(), "[error] Delivery not made: a car to 'dave'"), 1u);
  EXPECT_EQ(LinesOf(f.Log(), "[error] Delivery not made: a car to 'erin'"), 1u);
  EXPECT_EQ(settling.Count(), 0u);
}

}  // namespace settling_work_test
}  // namespace
}  // namespace vek::test
