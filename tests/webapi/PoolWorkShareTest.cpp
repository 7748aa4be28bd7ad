// The web API's places of one kind are a share: when they are all taken, an address holding fewer
// than another still gets one, and the address holding most gives up its newest request, whose
// client alone is told to come back later; what it tells is counted in one line every 10 s.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "webapi/HttpResponses.h"
#include "webapi/PoolWorkBound.h"
#include "webapi/WebApiLimits.h"

namespace vek::test {
namespace {

namespace http = boost::beast::http;

constexpr std::size_t kPerAddress = 3;
constexpr std::size_t kInAll = 4;

// What each request was answered, in the order they asked; 0 while unanswered.
class Requests {
 public:
  explicit Requests(const std::shared_ptr<server::PoolWorkBound>& bound) : bound_(bound) {}

  // Asks for a place from this address; the request's work answers 200.
  std::shared_ptr<server::PoolWorkBound::Place> Ask(const std::string& from) {
    return AskWith(from, [] { return server::Empty(http::status::ok); });
  }
  std::shared_ptr<server::PoolWorkBound::Place> AskWith(const std::string& from,
                                                        std::function<server::HttpResponse()> work) {
    const std::size_t index = statuses_.size();
    statuses_.push_back(0);
    answers_.push_back(0);
    return bound_->Take(boost::asio::ip::make_address(from), std::move(work),
                        [this, index](server::HttpResponse response) {
                          statuses_[index] = static_cast<int>(response.result_int());
                          ++answers_[index];
                        });
  }
  int Status(std::size_t index) const { return statuses_[index]; }
  std::size_t Answers(std::size_t index) const { return answers_[index]; }

 private:
  std::shared_ptr<server::PoolWorkBound> bound_;
  std::vector<int> statuses_;
  std::vector<std::size_t> answers_;
};

class PoolWorkShare : public ::testing::Test {
 protected:
  LogCapture log_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(0);
  std::shared_ptr<server::PoolWorkBound> bound_ =
      std::make_shared<server::PoolWorkBound>("test work", kPerAddress, kInAll, log_.Logger(), clock_);
  Requests requests_{bound_};
};

TEST_F(PoolWorkShare, AnAddressHoldingFewerTakesTheNewestPlaceOfTheAddressHoldingMost) {
  std::vector<std::shared_ptr<server::PoolWorkBound::Place>> places;
  for (int i = 0; i < 3; ++i) places.push_back(requests_.Ask("10.0.0.1"));  // 0, 1, 2
  places.push_back(requests_.Ask("10.0.0.2"));                              // 3: all taken
  places.push_back(requests_.Ask("10.0.0.3"));                              // 4: takes 2's place
  ASSERT_NE(places[4], nullptr);
  EXPECT_EQ(requests_.Status(2), 503);
  EXPECT_EQ(requests_.Status(0) + requests_.Status(1) + requests_.Status(3), 0);

  // The one that gave up its place holds 2 now, one above the others: nobody gives one up for it.
  EXPECT_EQ(requests_.Ask("10.0.0.1"), nullptr);
  EXPECT_EQ(requests_.Status(5), 503);
  // An address holding nothing still takes one: the newest of those holding most.
  const std::shared_ptr<server::PoolWorkBound::Place> fourth = requests_.Ask("10.0.0.4");  // 6
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(requests_.Status(1), 503);

  // The places left run and answer their own requests, once each.
  for (const std::size_t kept : {0u, 3u, 4u}) {
    places[kept]->Run();
    EXPECT_EQ(requests_.Status(kept), 200) << kept;
  }
  places[2]->Run();
  fourth->Run();
  for (std::size_t i = 0; i <= 6; ++i) EXPECT_LE(requests_.Answers(i), 1u) << i;
  EXPECT_EQ(requests_.Status(6), 200);
}

TEST_F(PoolWorkShare, AGivenUpRequestAtWorkIsAnsweredOnlyWithItsRefusal) {
  std::shared_ptr<server::PoolWorkBound::Place> first = requests_.Ask("10.0.0.1");
  std::shared_ptr<server::PoolWorkBound::Place> second = requests_.Ask("10.0.0.1");
  std::shared_ptr<server::PoolWorkBound::Place> third = requests_.Ask("10.0.0.2");
  std::shared_ptr<server::PoolWorkBound::Place> newest;
  std::shared_ptr<server::PoolWorkBound::Place> fresh;
  // The newest of the address holding most is at work when two more addresses ask.
  newest = requests_.AskWith("10.0.0.1", [&] {
    fresh = requests_.Ask("10.0.0.3");
    return server::Empty(http::status::ok);
  });
  newest->Run();
  EXPECT_NE(fresh, nullptr);
  EXPECT_EQ(requests_.Status(3), 503);
  EXPECT_EQ(requests_.Answers(3), 1u);
}

TEST_F(PoolWorkShare, RefusalsAreCountedInOneLineEveryTenSeconds) {
  std::vector<std::shared_ptr<server::PoolWorkBound::Place>> places;
  for (int i = 0; i < 3; ++i) places.push_back(requests_.Ask("10.0.0.1"));
  for (int i = 0; i < 3; ++i) requests_.Ask("10.0.0.1");
  const auto lines = [&] {
    std::size_t count = 0;
    for (const std::string& line : log_.Lines())
      count += line.find("told to come back later") != std::string::npos;
    return count;
  };
  EXPECT_EQ(lines(), 1u);
  EXPECT_TRUE(log_.Contains(
      "[warning] WebApiServer: 1 request(s) for test work told to come back later since the last report; an "
      "address may hold 3 places, all addresses 4"));
  clock_->Advance(server::kRefusedWebWorkLogInterval);
  requests_.Ask("10.0.0.1");
  EXPECT_EQ(lines(), 2u);
  EXPECT_TRUE(log_.Contains(
      "[warning] WebApiServer: 3 request(s) for test work told to come back later since the last report; an "
      "address may hold 3 places, all addresses 4"));
}

}  // namespace
}  // namespace vek::test
