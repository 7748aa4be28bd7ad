// One road's log lines under a crowd: many addresses together write little more than one address
// may, one address cannot take the road from the others, and what was held back is named.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <sstream>
#include <string>

#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include "core/AddressLogBudget.h"
#include "core/EscapingLogFormatter.h"
#include "support/ManualClock.h"

namespace vek::server {
namespace {
namespace address_log_budget_test {

// A wall time in 2026, in 100-ns ticks since 1970.
constexpr std::int64_t kStart = 17'650'000'000'000'000;
// Addresses of the crowd, and the lines each tries in a second.
constexpr int kCrowd = 256;
constexpr int kLinesPerAddress = 200;
// What a road may write in a second whatever the crowd: well under 1 MiB.
constexpr std::size_t kMaxBytesPerSecond = 64 * 1024;

// A logger with the server's line form into a string, and its road.
class Road : public ::testing::Test {
 protected:
  Road() { logger_->set_formatter(std::make_unique<EscapingLogFormatter>()); }

  std::size_t Written() const { return out_.str().size(); }
  std::string Text() const { return out_.str(); }

  void Write(const std::string& address) {
    budget_.Log(*logger_, spdlog::level::info, address, "Client [id={}] disconnected with errcode {}", 123456,
                104);
  }

  std::shared_ptr<test::ManualClock> clock_ = std::make_shared<test::ManualClock>(kStart);
  AddressLogBudget budget_{clock_};
  std::ostringstream out_;
  std::shared_ptr<spdlog::logger> logger_ =
      std::make_shared<spdlog::logger>("road", std::make_shared<spdlog::sinks::ostream_sink_mt>(out_));
};

std::string Address(int i) {
  return "127.0." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
}

TEST_F(Road, ACrowdOfAddressesWritesLittleInASecond) {
  for (int second = 0; second < 3; ++second) {
    const std::size_t before = Written();
    for (int line = 0; line < kLinesPerAddress; ++line) {
      for (int i = 0; i < kCrowd; ++i) Write(Address(i));
    }
    EXPECT_LE(Written() - before, kMaxBytesPerSecond) << "second " << second;
    clock_->Advance(std::chrono::seconds(1));
  }
  // The first line of the next second names what the crowd's last second held back.
  const std::size_t before = Written();
  Write("192.0.2.1");
  EXPECT_NE(Text().find(" similar lines held back)", before), std::string::npos) << Text().substr(before);
}

TEST_F(Road, OneAddressCannotTakeTheRoadFromTheOthers) {
  for (int line = 0; line < 10 * kLinesPerAddress; ++line) Write("127.0.0.2");
  const std::size_t before = Written();
  Write("127.0.0.3");
  EXPECT_GT(Written(), before);
  EXPECT_EQ(Text().find(" similar lines held back)", before), std::string::npos) << Text().substr(before);
}

// The table of addresses is bounded: beyond it, the addresses new in the second share one
// address's budget, and once the table's addresses fall idle a new one gets its own again.
TEST_F(Road, AddressesBeyondTheTrackedOnesShareOneBudget) {
  AddressLogBudget budget(clock_, 1, AddressLogBudget::kMaxTrackedAddresses + 16);
  for (std::size_t i = 0; i < AddressLogBudget::kMaxTrackedAddresses; ++i) {
    ASSERT_TRUE(budget.Take(Address(static_cast<int>(i)))) << i;
  }
  EXPECT_TRUE(budget.Take("192.0.2.1"));
  EXPECT_FALSE(budget.Take("192.0.2.2")) << "shares the budget 192.0.2.1 has spent";

  clock_->Advance(std::chrono::seconds(2));
  EXPECT_TRUE(budget.Take("192.0.2.3"));
  EXPECT_TRUE(budget.Take("192.0.2.4")) << "the idle addresses made room";
}

}  // namespace address_log_budget_test
}  // namespace
}  // namespace vek::server
