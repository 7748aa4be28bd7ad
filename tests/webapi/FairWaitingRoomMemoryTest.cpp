// The waiting line remembers, for its bound of a minute, what it knows of each address (when it was
// last answered, and since when it has asked unanswered), and a full line is ordered by it: an
// address answered longer ago than the crowd's waiting addresses takes a line place and keeps it,
// whether the crowd asks again at once or keeps each address away for a while, and one answered
// more recently stays behind them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "RoomRequests.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "webapi/FairWaitingRoom.h"
#include "webapi/WebApiLimits.h"

namespace vek::test {
namespace {
namespace fair_waiting_room_memory_test {

// Each round of the crowd, this many checks at work are answered: the accounts service answers
// half the places in the time the whole crowd asks again.
constexpr std::size_t kAnsweredPerRound = server::kMaxWebBackendWork / 2;
constexpr auto kRoundLength = std::chrono::milliseconds(100);
// Rounds enough for the whole line to be served several times over.
constexpr int kMaxRounds = 40;

// The crowd's n-th address, in 10.0.0.0/8.
std::string CrowdAddress(std::size_t n) {
  return "10." + std::to_string((n >> 16) & 0xff) + "." + std::to_string((n >> 8) & 0xff) + "." +
         std::to_string(n & 0xff);
}

// The account checks' room as the web API builds it, on a clock the test moves.
struct AccountChecksRoom {
  LogCapture log;
  const std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(0);
  const std::shared_ptr<server::FairWaitingRoom> room =
      std::make_shared<server::FairWaitingRoom>("account checks", server::kMaxWebBackendWorkPerAddress,
                                                server::kMaxWebBackendWork, log.Logger(), clock);
  RoomRequests requests{room};
};

// The crowd's addresses from first to end ask, the first time or again once their request still in
// the room, or the one last answered (current[n]), has its answer.
void AskAgain(RoomRequests& requests, std::vector<std::size_t>& current, std::size_t first, std::size_t end,
              bool first_time) {
  for (std::size_t n = first; n < end; ++n) {
    if (first_time || requests.Status(current[n]) != 0) current[n] = requests.Ask(CrowdAddress(n));
  }
}

// The accounts service answers some of the crowd's checks at work.
void AnswerSomeAtWork(RoomRequests& requests, const std::vector<std::size_t>& current) {
  std::size_t answered = 0;
  for (std::size_t n = 0; n < current.size() && answered < kAnsweredPerRound; ++n) {
    if (!requests.HasPlace(current[n])) continue;
    requests.Run(current[n]);
    ++answered;
  }
}

// The crowd's addresses from first to end have each had a check answered, one after another with
// the line empty, as a crowd the line has seen before.
void AnsweredBefore(RoomRequests& requests, std::size_t first, std::size_t end) {
  for (std::size_t n = first; n < end; ++n) {
    const std::size_t asked = requests.Ask(CrowdAddress(n));
    ASSERT_TRUE(requests.HasPlace(asked));
    requests.Run(asked);
  }
}

// The account checks' room as the web API builds it. Every address of a crowd the line has answered
// before keeps one check in flight and asks again at once whenever it is answered or told to come
// back later; a fresh address asks once, takes a line place, keeps it round after round and is
// answered 200 in its turn. (A crowd the line has never answered asked before the fresh address,
// and goes first: FairWaitingRoomShares.)
TEST(FairWaitingRoomMemory, AFreshAddressKeepsItsLinePlaceBesideACrowdOfManyAddressesAskingAgainAtOnce) {
  for (const std::size_t addresses : {6'000u, 16'000u}) {
    SCOPED_TRACE(std::to_string(addresses) + " addresses");
    AccountChecksRoom checks;
    const auto& clock = checks.clock;
    const auto& room = checks.room;
    RoomRequests& requests = checks.requests;
    // Each crowd address's request still in the room, or the one last answered.
    std::vector<std::size_t> current(addresses);
    const auto crowd_asks_again = [&](bool first_time) {
      AskAgain(requests, current, 0, addresses, first_time);
    };
    AnsweredBefore(requests, 0, addresses);
    // The crowd asks, its first addresses taking the places and the line, the others told to come
    // back later; those ask again at once, and are told so again. The line's memory now holds as
    // much of the crowd as it can.
    crowd_asks_again(true);
    crowd_asks_again(false);
    const std::size_t fresh = requests.Ask("192.168.77.1");
    ASSERT_EQ(requests.Status(fresh), 0) << "the fresh address takes the line place of a crowd address";

    // Round after round the crowd asks again at once, many times between two answers of the
    // accounts service, which then answers some of the checks at work.
    int round = 0;
    for (; round < kMaxRounds && !requests.HasPlace(fresh) && requests.Status(fresh) == 0; ++round) {
      crowd_asks_again(false);
      AnswerSomeAtWork(requests, current);
      clock->Advance(kRoundLength);
      room->ServeWaiting();
    }
    ASSERT_EQ(requests.Status(fresh), 0) << "pushed out after " << round << " rounds of the crowd";
    ASSERT_TRUE(requests.HasPlace(fresh)) << "still waiting after " << round << " rounds";
    requests.Run(fresh);
    EXPECT_EQ(requests.Status(fresh), 200);
    EXPECT_EQ(requests.Answers(fresh), 1u);
  }
}

// A crowd the line has answered before, of many more addresses than the places and the line hold,
// keeps asking again at once, but part of it is held back: it was refused, and the kernel retries its next
// connection seconds later, after the listen queue overflowed (a third try comes 7 s on), or it comes back
// after a pause of a minute. A newcomer takes a line place just before they come back, and none of them takes
// it: the line remembers when they were served, and the newcomer never was.
TEST(FairWaitingRoomMemory, ACrowdAddressComingBackLateDoesNotPushOutTheNewcomer) {
  // Each crowd: every address asks again whenever it has its answer.
  constexpr std::size_t kActive = 500;
  constexpr std::size_t kHeldBack = 500;
  constexpr auto kActiveRound = std::chrono::milliseconds(250);
  for (const auto held_back_for : {std::chrono::seconds(7), std::chrono::seconds(61)}) {
    SCOPED_TRACE("held back for " + std::to_string(held_back_for.count()) + " s");
    AccountChecksRoom checks;
    const auto& clock = checks.clock;
    const auto& room = checks.room;
    RoomRequests& requests = checks.requests;
    std::vector<std::size_t> current(kActive + kHeldBack);
    const auto ask_again = [&](std::size_t first, std::size_t end, bool first_time) {
      AskAgain(requests, current, first, end, first_time);
    };
    // The accounts service answers some checks at work; the line is looked at; time passes.
    const auto round = [&](auto length) {
      AnswerSomeAtWork(requests, current);
      clock->Advance(length);
      room->ServeWaiting();
    };

    AnsweredBefore(requests, 0, kActive + kHeldBack);
    // The whole crowd asks: the first addresses take the places and the line, most of the others
    // are refused. The held back part's next connections are retried by the kernel much later;
    // meanwhile the active part asks again at once, round after round.
    ask_again(0, kActive + kHeldBack, true);
    for (auto waited = server::Clock::Duration::zero(); waited < held_back_for; waited += kActiveRound) {
      round(kActiveRound);
      ask_again(0, kActive, false);
    }

    const std::size_t fresh = requests.Ask("192.168.77.1");
    ASSERT_EQ(requests.Status(fresh), 0) << "the fresh address takes the line place of a crowd address";
    // The held back part comes back, and from then on the whole crowd asks again at once.
    ask_again(kActive, kActive + kHeldBack, true);
    ASSERT_EQ(requests.Status(fresh), 0) << "pushed out by a crowd address coming back";
    int rounds = 0;
    for (; rounds < kMaxRounds && !requests.HasPlace(fresh) && requests.Status(fresh) == 0; ++rounds) {
      round(kRoundLength);
      ask_again(0, kActive + kHeldBack, false);
    }
    ASSERT_EQ(requests.Status(fresh), 0) << "pushed out after " << rounds << " rounds of the crowd";
    ASSERT_TRUE(requests.HasPlace(fresh)) << "still waiting after " << rounds << " rounds";
    requests.Run(fresh);
    EXPECT_EQ(requests.Status(fresh), 200);
    EXPECT_EQ(requests.Answers(fresh), 1u);
  }
}

// A crowd that knows the rules paces itself: every address of it comes back only after the same
// while, a quarter of a minute or a minute, and asks at times faster than the accounts service
// answers (213 a second), so the line stays full. Once each of its addresses has been answered,
// fresh addresses ask one after another, each once the one before has its answer, and each just
// before one of the crowd's asks. Each takes a line place, keeps it (the crowd's addresses were
// answered within the line's bound, and it never was) and is answered 200 in its turn.
struct PacedCrowd {
  const char* name;
  std::int64_t addresses;
  std::chrono::seconds back_after;
};

TEST(FairWaitingRoomMemory, FreshAddressesKeepTheirLinePlacesBesideAPacedCrowd) {
  constexpr std::int64_t kAnsweredPerSecond = 100;
  constexpr std::size_t kFresh = 10;
  // The crowd's first round has had all its answers by then.
  constexpr auto kSettled = server::kWebWorkWaitDeadline + std::chrono::seconds(1);
  const std::vector<PacedCrowd> crowds = {
      {"8,000 addresses back after 17 s", 8'000, std::chrono::seconds(17)},
      {"8,000 addresses back after 60 s", 8'000, std::chrono::seconds(60)},
      {"32,000 addresses back after 17 s", 32'000, std::chrono::seconds(17)},
  };
  for (const PacedCrowd& crowd : crowds) {
    SCOPED_TRACE(crowd.name);
    AccountChecksRoom checks;
    const auto& clock = checks.clock;
    const auto& room = checks.room;
    RoomRequests& requests = checks.requests;
    // Requests without a place yet, and those at work in the order they got theirs.
    std::vector<std::size_t> waiting;
    std::deque<std::size_t> at_work;
    const auto ask = [&](const std::string& from) {
      const std::size_t request = requests.Ask(from);
      waiting.push_back(request);
      return request;
    };
    const auto sort_out = [&] {
      std::vector<std::size_t> still;
      for (const std::size_t request : waiting) {
        if (requests.HasPlace(request)) {
          at_work.push_back(request);
        } else if (requests.Status(request) == 0) {
          still.push_back(request);
        }
      }
      waiting.swap(still);
    };

    // The crowd asks one address after another at an even pace, round after round; the accounts
    // service answers at its own; the line is looked at as often as the web API looks.
    const server::Clock::TimePoint start = clock->Now();
    const std::int64_t round_ns = std::chrono::nanoseconds(crowd.back_after).count();
    const auto crowd_ask_at = [&](std::int64_t ask_number) {
      return start + std::chrono::nanoseconds(ask_number * round_ns / crowd.addresses);
    };
    const auto answer_at = [&](std::int64_t answer_number) {
      return start + std::chrono::nanoseconds(answer_number * 1'000'000'000 / kAnsweredPerSecond);
    };
    std::int64_t crowd_asks = 0;
    std::int64_t answers = 0;
    server::Clock::TimePoint next_look = start + server::kWebWorkWaitLook;
    const server::Clock::TimePoint fresh_from = start + crowd.back_after + kSettled;
    const server::Clock::TimePoint guard = fresh_from + kFresh * 2 * server::kWebWorkWaitDeadline;
    std::size_t fresh_asked = 0;
    std::size_t fresh_answered = 0;
    std::size_t fresh = 0;
    bool fresh_waits = false;
    while (clock->Now() < guard && (fresh_asked < kFresh || fresh_waits)) {
      const server::Clock::TimePoint next =
          std::min({crowd_ask_at(crowd_asks), answer_at(answers), next_look});
      clock->Advance(next - clock->Now());
      if (next == crowd_ask_at(crowd_asks)) {
        if (!fresh_waits && fresh_asked < kFresh && next >= fresh_from) {
          fresh = ask("192.168." + std::to_string(fresh_asked) + ".1");
          ++fresh_asked;
          fresh_waits = true;
        }
        ask(CrowdAddress(static_cast<std::size_t>(crowd_asks % crowd.addresses)));
        ++crowd_asks;
      } else if (next == answer_at(answers)) {
        if (!at_work.empty()) {
          requests.Run(at_work.front());
          at_work.pop_front();
        }
        ++answers;
      } else {
        room->ServeWaiting();
        next_look += server::kWebWorkWaitLook;
      }
      sort_out();
      if (fresh_waits && requests.Status(fresh) != 0) {
        fresh_answered += requests.Status(fresh) == 200;
        fresh_waits = false;
      }
    }
    ASSERT_EQ(fresh_asked, kFresh);
    ASSERT_FALSE(fresh_waits) << "the last fresh address still waits";
    EXPECT_EQ(fresh_answered, kFresh);
  }
}

// Forty addresses check once each with the line empty; later a crowd of 2,000 addresses keeps
// every place and the whole line full, long enough for each of its addresses to have been answered, each
// address asking again as soon as it has its answer (or, in the last row, a minute after it), while the
// accounts service answers 200 checks a second: its first checks, from addresses never served, are all
// answered within its first second. Then the forty come back together, one check each. An address served
// longer ago than the crowd's waiting addresses takes a line place and is answered 200 in its turn; one
// served more recently than they were stays behind them and is told to come back later at once.
struct ReturningCase {
  const char* name;
  // When the returning addresses check with the line empty, when the crowd begins, and when the
  // returning addresses come back; from the test's start.
  std::chrono::milliseconds checked;
  std::chrono::milliseconds crowd_from;
  std::chrono::milliseconds back;
  // How long each crowd address keeps away once it has its answer.
  std::chrono::milliseconds crowd_pause;
  int expected_status;
};

TEST(FairWaitingRoomMemory, AddressesServedBeforeComeBackBesideACrowdKeepingTheLineFull) {
  using std::chrono::milliseconds;
  constexpr std::size_t kCrowd = 2'000;
  constexpr std::size_t kReturning = 40;
  constexpr std::size_t kAnsweredEachRound = 20;
  const std::vector<ReturningCase> cases = {
      {"served 20 s before, the crowd asking again at once", milliseconds(0), milliseconds(9'000),
       milliseconds(20'000), milliseconds(0), 200},
      {"served an hour before, the crowd asking again at once", milliseconds(0),
       std::chrono::hours(1) - milliseconds(11'000), std::chrono::hours(1), milliseconds(0), 200},
      // The crowd's first checks were all answered within its first second; the returning
      // addresses come back as those refused at once come back, a minute after they saw it.
      {"served 30 s after the crowd, which comes back a minute after each answer", milliseconds(30'000),
       milliseconds(0), milliseconds(60'000) + kRoundLength, milliseconds(60'000), 503},
  };
  for (const ReturningCase& c : cases) {
    SCOPED_TRACE(c.name);
    AccountChecksRoom checks;
    const auto& clock = checks.clock;
    const auto& room = checks.room;
    RoomRequests& requests = checks.requests;
    const server::Clock::TimePoint start = clock->Now();
    const auto returning_from = [](std::size_t n) { return "192.168.1." + std::to_string(n + 1); };
    // Each crowd address's request last asked, whether its answer is still to be seen, and when it
    // asks next.
    std::vector<std::size_t> current(kCrowd);
    std::vector<bool> asked(kCrowd, false);
    std::vector<server::Clock::TimePoint> asks_at(kCrowd, start + c.crowd_from);
    std::vector<std::size_t> returning;
    bool checked = false;
    // The returning addresses' first checks when due, the crowd asking, and the returning
    // addresses coming back when due.
    const auto ask = [&] {
      const server::Clock::TimePoint now = clock->Now();
      if (!checked && now >= start + c.checked) {
        for (std::size_t n = 0; n < kReturning; ++n) {
          const std::size_t first = requests.Ask(returning_from(n));
          ASSERT_TRUE(requests.HasPlace(first)) << "the line is empty";
          requests.Run(first);
          ASSERT_EQ(requests.Status(first), 200);
        }
        checked = true;
      }
      for (std::size_t n = 0; n < kCrowd; ++n) {
        if (asked[n]) {
          if (requests.Status(current[n]) == 0) continue;
          asked[n] = false;
          asks_at[n] = now + c.crowd_pause;
        }
        if (now < asks_at[n]) continue;
        current[n] = requests.Ask(CrowdAddress(n));
        asked[n] = true;
      }
      if (!returning.empty() || now < start + c.back) return;
      for (std::size_t n = 0; n < kReturning; ++n) returning.push_back(requests.Ask(returning_from(n)));
    };
    // The accounts service answers some checks at work, the returning addresses' first; time
    // passes and the line is looked at.
    const auto answer = [&] {
      std::size_t answered = 0;
      for (const std::size_t request : returning) {
        if (!requests.HasPlace(request)) continue;
        requests.Run(request);
        ++answered;
      }
      for (std::size_t n = 0; n < kCrowd && answered < kAnsweredEachRound; ++n) {
        if (!asked[n] || !requests.HasPlace(current[n])) continue;
        requests.Run(current[n]);
        ++answered;
      }
      clock->Advance(kRoundLength);
      room->ServeWaiting();
    };

    // Before the crowd begins the line is idle but for the returning addresses' first checks.
    if (c.checked < c.crowd_from) {
      clock->Advance(c.checked);
      ask();
      clock->Advance(start + c.crowd_from - clock->Now());
    }
    while (returning.empty()) {
      ask();
      if (returning.empty()) answer();
    }
    if (c.expected_status != 200) {
      for (const std::size_t request : returning) EXPECT_EQ(requests.Status(request), c.expected_status);
      continue;
    }
    const auto still_waiting = [&] {
      return std::any_of(returning.begin(), returning.end(),
                         [&](std::size_t request) { return requests.Status(request) == 0; });
    };
    for (int r = 0; r < kMaxRounds && still_waiting(); ++r) {
      answer();
      ask();
    }
    std::size_t answered = 0;
    for (const std::size_t request : returning) answered += requests.Status(request) == 200;
    EXPECT_EQ(answered, kReturning);
  }
}

}  // namespace fair_waiting_room_memory_test
}  // namespace
}  // namespace vek::test
