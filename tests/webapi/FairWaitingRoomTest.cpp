// The web API's places of one kind are a share: when they are all taken, a request waits for the
// next to free, the waiting addresses served in turn; one that has waited its patience takes the
// newest place of the address holding most, whose client alone is told to come back later, and one
// that waits out its deadline is told so too; what it tells is counted in one line every 10 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "RoomRequests.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "webapi/FairWaitingRoom.h"
#include "webapi/HttpResponses.h"
#include "webapi/WebApiLimits.h"

namespace vek::test {
namespace {
namespace fair_waiting_room_test {

namespace http = boost::beast::http;

constexpr std::size_t kPerAddress = 3;
constexpr std::size_t kInAll = 4;

class FairWaitingRoomTest : public ::testing::Test {
 protected:
  // Lets the requests waiting see that their patience, or their deadline, has passed.
  void Wait(std::chrono::steady_clock::duration how_long) {
    clock_->Advance(how_long);
    room_->ServeWaiting();
  }

  LogCapture log_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(0);
  std::shared_ptr<server::FairWaitingRoom> room_ =
      std::make_shared<server::FairWaitingRoom>("test work", kPerAddress, kInAll, log_.Logger(), clock_);
  RoomRequests requests_{room_};
};

TEST_F(FairWaitingRoomTest, AnAddressHoldingFewerTakesTheNewestPlaceOfTheAddressHoldingMost) {
  for (int i = 0; i < 3; ++i) requests_.Ask("10.0.0.1");  // 0, 1, 2
  requests_.Ask("10.0.0.2");                              // 3: all taken
  requests_.Ask("10.0.0.3");                              // 4: waits for a place to free
  EXPECT_FALSE(requests_.HasPlace(4));
  Wait(server::kWebWorkWaitPatience);
  ASSERT_TRUE(requests_.HasPlace(4)) << "none freed within its patience: it takes the newest of 10.0.0.1";
  EXPECT_EQ(requests_.Status(2), 503);
  EXPECT_EQ(requests_.Status(0) + requests_.Status(1) + requests_.Status(3), 0);

  // The one that gave up its place holds 2 now, one above the others: nobody gives one up for it.
  requests_.Ask("10.0.0.1");  // 5
  // An address holding nothing still takes one: the newest of those holding most.
  requests_.Ask("10.0.0.4");  // 6
  Wait(server::kWebWorkWaitPatience);
  EXPECT_FALSE(requests_.HasPlace(5));
  EXPECT_EQ(requests_.Status(5), 0) << "it waits on";
  ASSERT_TRUE(requests_.HasPlace(6));
  EXPECT_EQ(requests_.Status(1), 503);

  // The places left run and answer their own requests, once each; the first to free goes to 5.
  for (const std::size_t kept : {0u, 3u, 4u}) {
    requests_.Run(kept);
    EXPECT_EQ(requests_.Status(kept), 200) << kept;
  }
  for (const std::size_t kept : {5u, 6u}) {
    requests_.Run(kept);
    EXPECT_EQ(requests_.Status(kept), 200) << kept;
  }
  for (std::size_t i = 0; i <= 6; ++i) EXPECT_EQ(requests_.Answers(i), 1u) << i;
}

// Among addresses holding as many places, the one whose request came last gives up its newest,
// whichever address is lower.
TEST_F(FairWaitingRoomTest, AmongAddressesHoldingAsManyTheNewestRequestGivesUp) {
  for (const auto& [first, second] : {std::pair{"10.0.0.1", "10.0.0.2"}, std::pair{"10.0.0.2", "10.0.0.1"}}) {
    SCOPED_TRACE(std::string(first) + " asked first");
    auto room =
        std::make_shared<server::FairWaitingRoom>("test work", kPerAddress, kInAll, log_.Logger(), clock_);
    RoomRequests requests(room);
    for (const char* from : {first, first, second, second}) requests.Ask(from);  // all taken
    requests.Ask("10.0.0.3");
    clock_->Advance(server::kWebWorkWaitPatience);
    room->ServeWaiting();
    ASSERT_TRUE(requests.HasPlace(4));
    EXPECT_EQ(requests.Status(3), 503) << "the newest request, of the address that asked last";
    EXPECT_EQ(requests.Status(0) + requests.Status(1) + requests.Status(2), 0);
  }
}

TEST_F(FairWaitingRoomTest, AGivenUpRequestAtWorkIsAnsweredOnlyWithItsRefusal) {
  requests_.Ask("10.0.0.1");
  requests_.Ask("10.0.0.1");
  requests_.Ask("10.0.0.2");
  // The newest of the address holding most is at work when another address has waited its patience.
  requests_.AskWith("10.0.0.1", [&] {
    requests_.Ask("10.0.0.3");  // 4
    Wait(server::kWebWorkWaitPatience);
    return server::Empty(http::status::ok);
  });
  requests_.Run(3);
  EXPECT_TRUE(requests_.HasPlace(4));
  EXPECT_EQ(requests_.Status(3), 503);
  EXPECT_EQ(requests_.Answers(3), 1u);
}

// Every place is taken by addresses holding as many; those that wait are served as places free,
// an address served going to the back of the round with what it still has waiting.
TEST_F(FairWaitingRoomTest, WaitingAddressesAreServedInTurnAsPlacesFree) {
  for (const char* from : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}) requests_.Ask(from);  // 0-3
  for (const char* from : {"10.0.0.5", "10.0.0.5", "10.0.0.6", "10.0.0.7"}) requests_.Ask(from);  // 4-7
  Wait(server::kWebWorkWaitPatience);
  EXPECT_EQ(requests_.Status(4) + requests_.Status(5) + requests_.Status(6) + requests_.Status(7), 0);
  // The order in which the waiting requests are given the places that free one by one.
  std::vector<std::size_t> served;
  for (std::size_t freed = 0; freed < 4; ++freed) {
    requests_.Run(freed);
    for (std::size_t i = 4; i < 8; ++i) {
      if (requests_.HasPlace(i) && std::find(served.begin(), served.end(), i) == served.end())
        served.push_back(i);
    }
  }
  EXPECT_EQ(served, (std::vector<std::size_t>{4, 6, 7, 5}));
  for (const std::size_t i : served) requests_.Run(i);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(requests_.Status(i), 200) << i;
}

// Waiting is bounded: with what it holds, an address has no more requests than it may hold, beyond
// which a request is told at once to come back later; and no more wait in all than there are places,
// one more waiting only in the line place of another (see FairWaitingRoomLineTest).
TEST_F(FairWaitingRoomTest, AWaitBeyondItsBoundsIsRefusedAtOnce) {
  for (const char* from : {"10.0.0.1", "10.0.0.1", "10.0.0.2", "10.0.0.2"}) requests_.Ask(from);  // 0-3
  requests_.Ask("10.0.0.1");                                                                      // 4 waits
  EXPECT_EQ(requests_.Status(requests_.Ask("10.0.0.1")), 503) << "10.0.0.1 holds 2 and has 1 waiting";
  for (int i = 0; i < 3; ++i) requests_.Ask("10.0.0.3");  // 6-8 wait
  EXPECT_EQ(requests_.Status(requests_.Ask("10.0.0.3")), 503) << "10.0.0.3 has 3 waiting";
  const std::size_t fifth = requests_.Ask("10.0.0.4");
  EXPECT_EQ(requests_.Status(4), 503) << "4 wait in all: that of 10.0.0.1, served just now, gives way";
  for (const std::size_t waiting : std::vector<std::size_t>{6, 7, 8, fifth})
    EXPECT_EQ(requests_.Status(waiting), 0) << waiting;
}

// A request that no place frees for, and for which no address holds two more than its own, waits
// its deadline out and is then told to come back later; the stop tells it so at once.
TEST_F(FairWaitingRoomTest, AWaitEndsWithARefusalAtItsDeadlineOrAtTheStop) {
  for (const bool at_the_stop : {false, true}) {
    SCOPED_TRACE(at_the_stop ? "the stop" : "the deadline");
    auto room =
        std::make_shared<server::FairWaitingRoom>("test work", kPerAddress, kInAll, log_.Logger(), clock_);
    RoomRequests requests(room);
    for (const char* from : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}) requests.Ask(from);  // 0-3
    requests.Ask("10.0.0.5");                                                                      // 4
    clock_->Advance(server::kWebWorkWaitDeadline - std::chrono::milliseconds(1));
    room->ServeWaiting();
    EXPECT_EQ(requests.Status(4), 0);
    if (at_the_stop) {
      room->Close();
    } else {
      clock_->Advance(std::chrono::milliseconds(1));
      room->ServeWaiting();
    }
    EXPECT_EQ(requests.Status(4), 503);
    EXPECT_FALSE(requests.HasPlace(4));
    requests.Run(0);
    EXPECT_EQ(requests.Answers(4), 1u) << "a place that frees later is not given to it";
  }
}

TEST_F(FairWaitingRoomTest, RefusalsAreCountedInOneLineEveryTenSeconds) {
  for (int i = 0; i < 3; ++i) requests_.Ask("10.0.0.1");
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
}  // namespace fair_waiting_room_test
}  // namespace
}  // namespace vek::test
