// The waiting line of the web API's places is shared as the places are, in the order of how long
// each address has gone without an answer, up to the line's bound, and among equals of how long it
// has asked unanswered: a request that finds it full takes the line place of the newest waiting
// request of the address that goes last, when its own goes before and that one holds more (at work
// and waiting together); that one alone is told to come back later. A refusal is no answer, so an
// address refused keeps its place. Through the web API too: a fresh address's account check beside
// a crowd keeping every place and the whole line is answered.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CheckAuthCrowd.h"
#include "RawConnection.h"
#include "RoomRequests.h"
#include "server/CoreServer.h"
#include "support/GatedBackend.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/WaitFor.h"
#include "support/WholeServer.h"
#include "webapi/FairWaitingRoom.h"
#include "webapi/WebApiLimits.h"
#include "webapi/WebApiServer.h"

namespace vek::test {
namespace {
namespace fair_waiting_room_line_test {

constexpr std::size_t kPerAddress = 3;
constexpr std::size_t kInAll = 4;

class FairWaitingRoomLineTest : public ::testing::Test {
 protected:
  LogCapture log_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(0);
  std::shared_ptr<server::FairWaitingRoom> room_ =
      std::make_shared<server::FairWaitingRoom>("test work", kPerAddress, kInAll, log_.Logger(), clock_);
  RoomRequests requests_{room_};
};

TEST_F(FairWaitingRoomLineTest, ANewcomerTakesTheLinePlaceOfTheNewestWaiterOfTheAddressHoldingMost) {
  for (int i = 0; i < 3; ++i) requests_.Ask("10.0.0.1");  // 0-2: at work, none waiting
  for (int i = 0; i < 3; ++i) requests_.Ask("10.0.0.2");  // 3 at work, 4 and 5 wait
  for (int i = 0; i < 2; ++i) requests_.Ask("10.0.0.3");  // 6 and 7 wait: the line is full
  const std::size_t newcomer = requests_.Ask("10.0.0.4");
  EXPECT_EQ(requests_.Status(newcomer), 0) << "it waits";
  EXPECT_EQ(requests_.Status(5), 503) << "the newest waiter of 10.0.0.2, which holds 3 with its waiting";
  for (const std::size_t kept : {0u, 1u, 2u, 3u, 4u, 6u, 7u}) EXPECT_EQ(requests_.Status(kept), 0) << kept;

  // Nobody holding more than 10.0.0.3's 2 has a request waiting, and 10.0.0.2, just told to come
  // back later, was served more recently than any waiting address: both are refused at once,
  // pushing nobody out.
  EXPECT_EQ(requests_.Status(requests_.Ask("10.0.0.3")), 503);
  EXPECT_EQ(requests_.Status(requests_.Ask("10.0.0.2")), 503);
  EXPECT_EQ(requests_.Status(newcomer), 0);

  // The waiting addresses are served in their turn as places free: 10.0.0.2, 10.0.0.3, the newcomer.
  std::vector<std::size_t> served;
  for (std::size_t freed = 0; freed < 4; ++freed) {
    requests_.Run(freed);
    for (const std::size_t waiting : std::vector<std::size_t>{4, 6, 7, newcomer}) {
      if (requests_.HasPlace(waiting) && std::find(served.begin(), served.end(), waiting) == served.end())
        served.push_back(waiting);
    }
  }
  EXPECT_EQ(served, (std::vector<std::size_t>{4, 6, newcomer, 7}));
  for (const std::size_t i : served) requests_.Run(i);
  for (const std::size_t i : std::vector<std::size_t>{0, 1, 2, 3, 4, 6, 7, newcomer}) {
    EXPECT_EQ(requests_.Status(i), 200) << i;
    EXPECT_EQ(requests_.Answers(i), 1u) << i;
  }
}

// Each of the given addresses asks once and is answered at once: the line is empty.
void ServeNow(RoomRequests& requests, const std::vector<std::string>& addresses) {
  for (const std::string& from : addresses) {
    const std::size_t asked = requests.Ask(from);
    ASSERT_TRUE(requests.HasPlace(asked)) << from;
    requests.Run(asked);
    ASSERT_EQ(requests.Status(asked), 200) << from;
  }
}

// A crowd of addresses the line has answered before, asking one each, as many as the places and the
// line hold.
TEST_F(FairWaitingRoomLineTest, ACrowdOfOneEachCannotPushTheNewcomerOutAgain) {
  std::vector<std::string> crowd;
  for (int i = 1; i <= 8; ++i) crowd.push_back("10.0.1." + std::to_string(i));
  ServeNow(requests_, crowd);
  clock_->Advance(std::chrono::seconds(1));
  std::vector<std::size_t> asked;
  for (const std::string& from : crowd) asked.push_back(requests_.Ask(from));  // 4 at work, 4 wait
  const std::size_t newcomer = requests_.Ask("10.0.0.9");
  EXPECT_EQ(requests_.Status(newcomer), 0);
  EXPECT_EQ(requests_.Status(asked[7]), 503) << "the newest waiter, among addresses answered as lately";
  // The one pushed out asks again at once, and so does one of the crowd at work: the first still
  // asked after every waiting address of the crowd, and goes after them; the second holds as many
  // as any of them.
  EXPECT_EQ(requests_.Status(requests_.Ask("10.0.1.8")), 503);
  EXPECT_EQ(requests_.Status(requests_.Ask("10.0.1.1")), 503);
  EXPECT_EQ(requests_.Status(newcomer), 0);

  // Answered, a crowd address asks again at once: it holds nothing, but was served just now.
  requests_.Run(asked[1]);  // the first waiter is served; the line has room for one more
  const std::size_t newest = requests_.Ask("10.0.2.1");
  EXPECT_EQ(requests_.Status(newest), 0);
  EXPECT_EQ(requests_.Status(requests_.Ask("10.0.1.2")), 503);
  EXPECT_EQ(requests_.Status(newest), 0);
  // Once the line's bound has passed, the crowd counts as never seen, as the newcomers do; the one
  // pushed out, asking again after the line has forgotten it, asked last and goes last.
  clock_->Advance(server::kRecentAddressMemory);
  EXPECT_EQ(requests_.Status(requests_.Ask("10.0.1.8")), 503);
  EXPECT_EQ(requests_.Status(newest), 0);
  EXPECT_EQ(requests_.Status(newcomer), 0);
  for (const std::size_t freed : {asked[0], asked[2], asked[3], asked[4]}) requests_.Run(freed);
  ASSERT_TRUE(requests_.HasPlace(newcomer));
  requests_.Run(newcomer);
  EXPECT_EQ(requests_.Status(newcomer), 200);
}

// Places held for good by addresses never served; the given addresses then wait, one request each,
// filling the line. Their indexes.
std::vector<std::size_t> HoldEveryPlaceThenWait(RoomRequests& requests,
                                                const std::vector<std::string>& waiting) {
  for (std::size_t i = 1; i <= kInAll; ++i) requests.Ask("10.0.4." + std::to_string(i));
  std::vector<std::size_t> indexes;
  for (const std::string& from : waiting) indexes.push_back(requests.Ask(from));
  return indexes;
}

// An address never served told to come back later at its deadline was not served then: back at
// once, it finds the line full of addresses served lately and of one that began asking after it,
// and takes the line place of the newest of those served lately.
TEST_F(FairWaitingRoomLineTest, AnAddressRefusedAtItsDeadlineStillGoesBeforeAddressesServedLately) {
  const std::vector<std::string> served_before = {"10.0.3.1", "10.0.3.2", "10.0.3.3"};
  for (const std::string& from : served_before) {
    const std::size_t first = requests_.Ask(from);
    requests_.Run(first);
    ASSERT_EQ(requests_.Status(first), 200);
  }
  clock_->Advance(std::chrono::seconds(1));
  const std::size_t late = HoldEveryPlaceThenWait(requests_, {"10.0.5.1"}).front();
  clock_->Advance(std::chrono::seconds(1));
  std::vector<std::size_t> kept;
  for (const std::string& from : served_before) kept.push_back(requests_.Ask(from));
  clock_->Advance(server::kWebWorkWaitDeadline - std::chrono::seconds(1));
  room_->ServeWaiting();
  ASSERT_EQ(requests_.Status(late), 503) << "its deadline has passed";
  kept.push_back(requests_.Ask("10.0.6.1"));  // never served: the line is full again

  EXPECT_EQ(requests_.Status(requests_.Ask("10.0.5.1")), 0);
  EXPECT_EQ(requests_.Status(kept[2]), 503) << "the newest waiter of the addresses served lately";
  for (const std::size_t waiting : {kept[0], kept[1], kept[3]})
    EXPECT_EQ(requests_.Status(waiting), 0) << waiting;
}

// The line counts an address as served when it was, up to its bound: one served a second short of
// that goes behind addresses never served, as one served a moment ago does.
TEST_F(FairWaitingRoomLineTest, AnAddressServedWithinTheBoundStaysBehindAddressesNeverServed) {
  const std::size_t first = requests_.Ask("10.0.7.1");
  requests_.Run(first);
  ASSERT_EQ(requests_.Status(first), 200);
  clock_->Advance(server::kRecentAddressMemory - std::chrono::seconds(1));
  const std::vector<std::size_t> newcomers =
      HoldEveryPlaceThenWait(requests_, {"10.0.8.1", "10.0.8.2", "10.0.8.3", "10.0.8.4"});

  EXPECT_EQ(requests_.Status(requests_.Ask("10.0.7.1")), 503);
  for (const std::size_t waiting : newcomers) EXPECT_EQ(requests_.Status(waiting), 0) << waiting;
}

// Holds every place for good, for addresses never served before.
void HoldEveryPlace(RoomRequests& requests) {
  for (std::size_t i = 1; i <= kInAll; ++i) requests.Ask("10.0.14." + std::to_string(i));
}

// The ways a waiting request is told to come back later.
enum class Refusal { kAtOnce, kAtItsDeadline, kPushedOut };

// A player answered a while ago is told to come back later, then the line fills with addresses
// answered after it; asking again, the player takes one of their line places: however it was
// refused, it still goes before them, as it did before its refusal.
TEST_F(FairWaitingRoomLineTest, ARefusalLeavesTheAddressWhereItStoodInTheLine) {
  const std::vector<std::pair<const char*, Refusal>> cases = {
      {"refused at once", Refusal::kAtOnce},
      {"refused at its deadline", Refusal::kAtItsDeadline},
      {"pushed out of the line", Refusal::kPushedOut},
  };
  for (const auto& [name, refusal] : cases) {
    SCOPED_TRACE(name);
    auto room =
        std::make_shared<server::FairWaitingRoom>("test work", kPerAddress, kInAll, log_.Logger(), clock_);
    RoomRequests requests(room);
    const std::string player = "10.0.10.1";
    ServeNow(requests, {player});
    clock_->Advance(std::chrono::seconds(1));
    const std::vector<std::string> later = {"10.0.11.1", "10.0.11.2", "10.0.11.3", "10.0.11.4"};
    ServeNow(requests, later);
    clock_->Advance(std::chrono::seconds(1));
    HoldEveryPlace(requests);
    // Addresses never served go before the player, which was served within the line's bound.
    const std::vector<std::string> never = {"10.0.12.1", "10.0.12.2", "10.0.12.3", "10.0.12.4"};
    std::size_t refused = 0;
    if (refusal == Refusal::kAtOnce) {
      for (const std::string& from : never) requests.Ask(from);
      refused = requests.Ask(player);
    } else if (refusal == Refusal::kAtItsDeadline) {
      refused = requests.Ask(player);
      clock_->Advance(server::kWebWorkWaitDeadline);
      room->ServeWaiting();
    } else {
      refused = requests.Ask(player);
      for (const std::string& from : never) requests.Ask(from);
    }
    ASSERT_EQ(requests.Status(refused), 503);
    // The line empties at the deadline of what waits in it, and the addresses answered after the
    // player fill it.
    clock_->Advance(server::kWebWorkWaitDeadline);
    room->ServeWaiting();
    std::vector<std::size_t> waiting;
    for (const std::string& from : later) waiting.push_back(requests.Ask(from));
    const std::size_t back = requests.Ask(player);
    EXPECT_EQ(requests.Status(back), 0) << "it went behind addresses answered after it";
    EXPECT_EQ(requests.Status(waiting.back()), 503);
  }
}

// An address answered more than the line's bound ago counts as one never seen, no more: beside a
// flood of new addresses, it is ordered by how long it has asked unanswered, so asking again as told
// it goes before the flood's newest; one answered within the bound stays behind the flood.
TEST_F(FairWaitingRoomLineTest, NoAddressGainsMoreThanTheBoundForBeingUnseenOrIdle) {
  const std::string player = "10.0.10.1";
  const std::string lately = "10.0.10.2";
  ServeNow(requests_, {player});
  clock_->Advance(server::kRecentAddressMemory * 2);
  ServeNow(requests_, {lately});
  clock_->Advance(server::kRecentAddressMemory / 2);
  HoldEveryPlace(requests_);
  for (int i = 1; i <= 4; ++i) requests_.Ask("10.0.15." + std::to_string(i));
  clock_->Advance(std::chrono::seconds(1));
  EXPECT_EQ(requests_.Status(requests_.Ask(player)), 503) << "the flood's addresses asked before it";
  clock_->Advance(server::kWebWorkWaitDeadline);
  room_->ServeWaiting();
  std::vector<std::size_t> flood;
  for (int i = 1; i <= 4; ++i) flood.push_back(requests_.Ask("10.0.16." + std::to_string(i)));
  clock_->Advance(std::chrono::seconds(1));
  EXPECT_EQ(requests_.Status(requests_.Ask(lately)), 503)
      << "answered within the bound, it goes after the flood";
  const std::size_t back = requests_.Ask(player);
  EXPECT_EQ(requests_.Status(back), 0) << "it has asked unanswered longer than the flood";
  EXPECT_EQ(requests_.Status(flood.back()), 503);
}

// Through the web API: 32 addresses, each answered once before, keep as many checks as they may,
// so every place is held at the accounts service and the waiting line is full; a fresh address's check then
// waits in the line place of the last address's newest check, which alone is told to come back later, and is
// answered once the service answers.
TEST(FairWaitingRoomLine, AFreshAddressCheckBesideACrowdFillingPlacesAndLineIsAnswered) {
  GatedBackend accounts("", kSuccess);
  const auto clock = std::make_shared<ManualClock>(0);
  WholeServerOptions options;
  // The server's clock stands still: no check waits out its patience or its deadline.
  options.clock = clock;
  options.configure = [&](server::CoreServerConfig& config, WholeServer&) {
    config.auth.enabled = true;
    UseRemoteAccounts(config, accounts.Port());
  };
  WholeServer server("the shared waiting line", std::move(options));
  const std::uint16_t port = server.Services().web_api->Port();
  struct OpenAtEnd {
    GatedBackend& gate;
    ~OpenAtEnd() { gate.Open(); }
  } open_at_end{accounts};

  constexpr int kAddresses =
      static_cast<int>(2 * server::kMaxWebBackendWork / server::kMaxWebBackendWorkPerAddress);
  // Each address of the crowd has had a check answered before, as a crowd the line has seen.
  {
    const std::vector<std::unique_ptr<RawConnection>> before = AskFrom(port, Addresses(10, kAddresses), 1);
    ASSERT_TRUE(WaitFor([&] { return accounts.Held() == before.size(); })) << accounts.Held();
    for (std::size_t i = 0; i < before.size(); ++i) ASSERT_FALSE(accounts.ReleaseOne().empty());
    ASSERT_TRUE(WaitFor([&] { return AnsweredCount(before) == before.size(); }));
    for (const auto& connection : before) {
      char status[13] = {};
      const ssize_t read = ::recv(connection->Fd(), status, sizeof status, MSG_DONTWAIT);
      ASSERT_EQ(std::string(status, read > 0 ? static_cast<std::size_t>(read) : 0), "HTTP/1.1 200 ");
    }
  }
  std::vector<std::unique_ptr<RawConnection>> crowd;
  for (const std::string& from : Addresses(10, kAddresses)) {
    // One check more than the address may have: once one of its checks is refused, the others
    // are all at work or waiting, whatever order they came in.
    std::vector<std::unique_ptr<RawConnection>> own =
        AskFrom(port, {from}, server::kMaxWebBackendWorkPerAddress + 1);
    ASSERT_TRUE(WaitFor([&] { return AnsweredCount(own) == 1; })) << from;
    for (auto& connection : own) crowd.push_back(std::move(connection));
  }
  const std::size_t refused_before = AnsweredCount(crowd);
  ASSERT_EQ(refused_before, static_cast<std::size_t>(kAddresses));

  const std::unique_ptr<RawConnection> fresh = AskCheckAuth(port, "127.0.250.1", "fresh");
  ASSERT_TRUE(WaitFor([&] { return fresh->Answered() || AnsweredCount(crowd) > refused_before; }));
  EXPECT_FALSE(fresh->Answered()) << fresh->ReadToEnd();
  accounts.Open();
  const std::string answer = fresh->ReadToEnd();
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
  std::size_t refused = 0;
  for (const auto& connection : crowd) {
    std::string text;
    EXPECT_TRUE(connection->ReadUntilClosed(text));
    refused += IsComeBackLater(text);
  }
  EXPECT_EQ(refused, refused_before + 1) << "one check of the crowd gave up its line place";
}

}  // namespace fair_waiting_room_line_test
}  // namespace
}  // namespace vek::test
