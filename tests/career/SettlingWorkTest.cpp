// The career's settling work at the stop: every kind names what it leaves undone through the one
// road, so that a kind the stop has never heard of is named as a payment or a race reward is.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "career/CareerServiceFixture.h"
#include "career/SettlingWork.h"

namespace vek::test {
namespace {

using career::CareerWork;

// A kind of settling work of the test's own.
class Delivery final : public career::IUnsettledWork {
 public:
  explicit Delivery(std::string what) : what_(std::move(what)) {}
  void NameInFlight(spdlog::logger& logger) const override { logger.warn("Delivery in flight: {}", what_); }
  void NameLeftUndone(spdlog::logger& logger) const override { logger.error("Delivery not made: {}", what_); }

 private:
  const std::string what_;
};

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
        "bob", [&] { ran = true; }, CareerWork::Settles, {}, left));
    EXPECT_FALSE(f.Service().RunTask(
        "alice", [&] { ran = true; }, CareerWork::Settles, {}, settled));
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(LinesOf(f.Log(), "[error] Delivery not made: a car to 'bob'"), 1u);
  EXPECT_EQ(LinesOf(f.Log(), "[error] Delivery not made: a car to 'alice'"), 0u);
  EXPECT_EQ(settling.Count(), 0u);
}

}  // namespace
}  // namespace vek::test
