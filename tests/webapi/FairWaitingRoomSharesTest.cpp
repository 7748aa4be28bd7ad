// The account checks' waiting line beside every shape of crowd an owner meets, on a clock the test
// moves: a crowd asking again the moment it has its answer, crowds pacing themselves at 250 checks a
// second, a flood of new addresses, and a crowd of more addresses than the line's memory holds
// followed by a small one. Beside each, players of every kind ask while the accounts service answers
// about 210 checks a second: fresh addresses, addresses that checked 5 s, 20 s, 70 s or an hour
// before, households of four players behind one address, and web sites sending four checks at once.
// A player refused asks again after the Retry-After the server sent; each kind has its share of
// checks answered within a minute.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "RoomRequests.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "webapi/FairWaitingRoom.h"
#include "webapi/WebApiLimits.h"

namespace vek::test {
namespace {
namespace fair_waiting_room_shares_test {

using namespace std::chrono_literals;
using server::Clock;

constexpr auto kTick = 50ms;
constexpr auto kPlayersAfterCrowdsAsks = 1ms;
// The accounts service's answer time: 64 places make about 210 answers a second.
constexpr auto kAnswerAfter = 280ms;
// A crowd address asking "at once" has its next connection this long after its answer.
constexpr auto kReconnect = 1s;
// What a player waits for its answer, asking again as told, before it gives up.
constexpr auto kPlayerPatience = 60s;
constexpr std::size_t kPlayersPerKind = 20;
constexpr std::size_t kAddressesPerGroupKind = 10;

struct CrowdShape {
  const char* name;
  // Its name in the test's name.
  const char* id;
  // New addresses each asking once, this many a second, before the crowd below begins (none: 0),
  // this many in all (0: until the end).
  std::size_t new_per_second = 0;
  std::size_t new_addresses = 0;
  // Addresses each asking again the moment it has its answer.
  std::size_t at_once = 0;
  // Addresses each coming back after the given while, asking at an even pace.
  std::size_t paced = 0;
  Clock::Duration back_after{};
};

struct PlayerKind {
  const char* name;
  // When its address was last answered before its first check; none for a fresh address.
  std::optional<Clock::Duration> checked_before;
  // Players behind one address, each this long after the one before.
  std::size_t per_address = 1;
  Clock::Duration apart{};
  // Whether a player refused asks again when told; a web site sending several at once does not.
  bool retries = true;
};

const PlayerKind kFresh{"fresh", std::nullopt};
const PlayerKind kChecked5s{"checked 5 s before", 5s};
const PlayerKind kChecked20s{"checked 20 s before", 20s};
const PlayerKind kChecked70s{"checked 70 s before", 70s};
const PlayerKind kCheckedHour{"checked an hour before", 1h};
const PlayerKind kHousehold{"a household of 4, 2 s apart", std::nullopt, 4, 2s};
const PlayerKind kFourAtOnce{"4 checks at once", std::nullopt, 4, 0s, false};

const CrowdShape kAtOnce{"2,000 addresses asking again at once", "AtOnce2000", 0, 0, 2'000};
const CrowdShape kPaced8s{"2,000 addresses, each back every 8 s", "Paced2000Every8s", 0, 0, 0, 2'000, 8s};
const CrowdShape kPaced48s{
    "12,000 addresses, each back every 48 s", "Paced12000Every48s", 0, 0, 0, 12'000, 48s};
const CrowdShape kFlood{"new addresses asking once, 250 a second", "Flood250PerSecond", 250};
const CrowdShape kHugeThenSmall{"600,000 addresses asking once, then 2,000 asking again at once",
                                "Huge600000ThenAtOnce2000", 20'000, 600'000, 2'000};

// How long the crowd has run when the players begin: a crowd just begun, whose addresses are all
// new to the line (a check 5 s before the players' first then falls before the crowd), or one whose
// every address has been served at least once.
constexpr auto kJustBegun = 3500ms;
constexpr auto kAtOnceWarm = 15s;
constexpr auto kAtOnceAllServed = 30s;
constexpr auto kPaced8sWarm = 12s;
constexpr auto kPaced48sWarm = 52s;

struct ShareRow {
  const CrowdShape* crowd;
  Clock::Duration players_after;
  const PlayerKind* kind;
  // Of the players (of the addresses, for checks sent at once) answered 200 within a minute.
  double at_least;
};

// One address's players, or a web site's checks sent at once.
struct Player {
  std::string from;
  Clock::TimePoint first;
  Clock::TimePoint next;
  std::optional<std::size_t> asked;
  bool answered = false;
  bool done = false;
};

class LineSimulation {
 public:
  LineSimulation(const CrowdShape& crowd, Clock::Duration players_after,
                 const std::vector<const PlayerKind*>& kinds)
      : crowd_(crowd), players_after_(players_after), kinds_(kinds) {}

  // Runs the crowd beside the players; each kind's share of players (of addresses, for a kind
  // that does not ask again) answered within a minute.
  std::map<const PlayerKind*, double> Run() {
    // An hour and more of quiet before the crowd, for the players that checked that long before.
    const Clock::TimePoint start = clock_->Now() + 2h;
    Clock::Duration new_for = Clock::Duration::zero();
    if (crowd_.new_addresses != 0)
      new_for = std::chrono::duration_cast<Clock::Duration>(
          1s * static_cast<std::int64_t>(crowd_.new_addresses / crowd_.new_per_second));
    crowd_from_ = start + new_for;
    const Clock::TimePoint players_from = crowd_from_ + players_after_;
    const Clock::TimePoint end = players_from + kPlayerPatience + 15s;
    std::map<const PlayerKind*, std::vector<std::vector<std::size_t>>> groups;
    std::size_t number = 0;
    for (const PlayerKind* kind : kinds_) {
      const std::size_t addresses = kind->per_address == 1 ? kPlayersPerKind : kAddressesPerGroupKind;
      for (std::size_t a = 0; a < addresses; ++a, ++number) {
        const std::string from =
            "192.168." + std::to_string(number / 250) + "." + std::to_string(1 + number % 250);
        const Clock::TimePoint first = players_from + a * 50ms;
        if (kind->checked_before) checks_before_.emplace(first - *kind->checked_before, from);
        std::vector<std::size_t>& group = groups[kind].emplace_back();
        for (std::size_t p = 0; p < kind->per_address; ++p) {
          group.push_back(players_.size());
          players_.push_back(
              Player{from, first + p * kind->apart, first + p * kind->apart, std::nullopt, false, false});
          retries_.push_back(kind->retries);
        }
      }
    }
    at_once_asked_.resize(crowd_.at_once);
    at_once_next_.assign(crowd_.at_once, crowd_from_);

    Clock::TimePoint next_look = clock_->Now();
    // Once every player has its answer or has given up, what the crowd does next changes no share.
    const auto all_done = [&] {
      return std::all_of(players_.begin(), players_.end(), [](const Player& player) { return player.done; });
    };
    while (clock_->Now() < end && !all_done()) {
      const Clock::TimePoint now = clock_->Now();
      // Nothing asks before the first check: the clock goes there at once.
      if (open_.empty() && !checks_before_.empty() && checks_before_.begin()->first > now + kTick &&
          checks_before_.begin()->first < start) {
        clock_->Advance(checks_before_.begin()->first - now);
        next_look = clock_->Now();
        continue;
      }
      AnswerAtWork();
      if (now >= next_look) {
        room_->ServeWaiting();
        next_look = now + server::kWebWorkWaitLook;
      }
      CheckBefore(now);
      if (now >= start) NewAddressesAsk(start, now);
      if (now >= crowd_from_) CrowdAsks(now);
      // The players' checks come a moment after the crowd's, never at the very same time.
      clock_->Advance(kPlayersAfterCrowdsAsks);
      PlayersAsk(clock_->Now());
      clock_->Advance(kTick - kPlayersAfterCrowdsAsks);
    }

    std::map<const PlayerKind*, double> shares;
    for (const auto& [kind, addresses] : groups) {
      std::size_t answered = 0;
      std::size_t counted = 0;
      for (const std::vector<std::size_t>& group : addresses) {
        if (kind->retries) {
          for (const std::size_t p : group) answered += players_[p].answered;
          counted += group.size();
        } else {
          bool any = false;
          for (const std::size_t p : group) any = any || players_[p].answered;
          answered += any;
          ++counted;
        }
      }
      shares[kind] = static_cast<double>(answered) / static_cast<double>(counted);
    }
    return shares;
  }

 private:
  std::optional<std::size_t> Ask(const std::string& from) {
    const std::size_t asked = requests_.Ask(from);
    if (requests_.Status(asked) == 0) open_.emplace(asked, std::nullopt);
    return asked;
  }

  // The accounts service answers each check some while after it began.
  void AnswerAtWork() {
    const Clock::TimePoint now = clock_->Now();
    for (auto it = open_.begin(); it != open_.end();) {
      const std::size_t asked = it->first;
      if (requests_.Status(asked) != 0) {
        it = open_.erase(it);
        continue;
      }
      if (requests_.HasPlace(asked)) {
        if (!it->second) it->second = now;
        if (now - *it->second >= kAnswerAfter) {
          requests_.Run(asked);
          it = open_.erase(it);
          continue;
        }
      }
      ++it;
    }
  }

  // The players that checked before, with the line still empty: each is answered at once.
  void CheckBefore(Clock::TimePoint now) {
    while (!checks_before_.empty() && checks_before_.begin()->first <= now) {
      const std::size_t asked = requests_.Ask(checks_before_.begin()->second);
      ASSERT_TRUE(requests_.HasPlace(asked)) << checks_before_.begin()->second;
      requests_.Run(asked);
      ASSERT_EQ(requests_.Status(asked), 200);
      checks_before_.erase(checks_before_.begin());
    }
  }

  static std::string CrowdAddress(std::uint32_t first_octet, std::size_t n) {
    return std::to_string(first_octet + n / (1u << 24)) + "." + std::to_string((n >> 16) & 0xff) + "." +
           std::to_string((n >> 8) & 0xff) + "." + std::to_string(n & 0xff);
  }

  void NewAddressesAsk(Clock::TimePoint start, Clock::TimePoint now) {
    if (crowd_.new_per_second == 0) return;
    const auto due = static_cast<std::size_t>((now - start) * crowd_.new_per_second / Clock::Duration(1s));
    const std::size_t until = crowd_.new_addresses == 0 ? due : std::min(due, crowd_.new_addresses);
    for (; new_asked_ < until; ++new_asked_) Ask(CrowdAddress(20, new_asked_));
  }

  void CrowdAsks(Clock::TimePoint now) {
    for (std::size_t n = 0; n < crowd_.at_once; ++n) {
      if (at_once_asked_[n]) {
        if (requests_.Status(*at_once_asked_[n]) == 0) continue;
        at_once_asked_[n].reset();
        at_once_next_[n] = now + kReconnect;
      }
      if (now >= at_once_next_[n]) at_once_asked_[n] = Ask(CrowdAddress(10, n));
    }
    if (crowd_.paced == 0) return;
    const auto due = static_cast<std::size_t>((now - crowd_from_) * crowd_.paced / crowd_.back_after);
    for (; paced_asked_ < due; ++paced_asked_) Ask(CrowdAddress(11, paced_asked_ % crowd_.paced));
  }

  void PlayersAsk(Clock::TimePoint now) {
    for (std::size_t p = 0; p < players_.size(); ++p) {
      Player& player = players_[p];
      if (player.done) continue;
      if (player.asked) {
        const int status = requests_.Status(*player.asked);
        if (status == 0) continue;
        player.asked.reset();
        if (status == 200) {
          player.answered = now - player.first <= kPlayerPatience;
          player.done = true;
          continue;
        }
        if (!retries_[p]) {
          player.done = true;
          continue;
        }
        player.next = now + server::kWebPoolRetryAfter;
      }
      if (now - player.first >= kPlayerPatience) {
        player.done = true;
        continue;
      }
      if (now >= player.next) player.asked = Ask(player.from);
    }
  }

  const CrowdShape& crowd_;
  const Clock::Duration players_after_;
  const std::vector<const PlayerKind*> kinds_;
  LogCapture log_;
  const std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(0);
  const std::shared_ptr<server::FairWaitingRoom> room_ =
      std::make_shared<server::FairWaitingRoom>("account checks", server::kMaxWebBackendWorkPerAddress,
                                                server::kMaxWebBackendWork, log_.Logger(), clock_);
  RoomRequests requests_{room_};
  // The requests not yet answered, and when each began at work.
  std::map<std::size_t, std::optional<Clock::TimePoint>> open_;
  std::multimap<Clock::TimePoint, std::string> checks_before_;
  std::vector<Player> players_;
  std::vector<bool> retries_;
  Clock::TimePoint crowd_from_{};
  std::size_t new_asked_ = 0;
  std::size_t paced_asked_ = 0;
  std::vector<std::optional<std::size_t>> at_once_asked_;
  std::vector<Clock::TimePoint> at_once_next_;
};

const std::vector<ShareRow>& ShareRows() {
  static const std::vector<ShareRow> rows = {
      // Beside a crowd asking again the moment it has its answer, as before.
      {&kAtOnce, kAtOnceWarm, &kFresh, 1.0},
      {&kAtOnce, kAtOnceWarm, &kChecked20s, 1.0},
      {&kAtOnce, kAtOnceWarm, &kCheckedHour, 1.0},
      {&kAtOnce, kAtOnceWarm, &kHousehold, 0.8},
      {&kAtOnce, kAtOnceAllServed, &kFourAtOnce, 1.0},
      // Beside crowds pacing themselves at 250 checks a second, from their first second on.
      {&kPaced8s, kJustBegun, &kFresh, 0.8},
      {&kPaced8s, kJustBegun, &kChecked5s, 0.8},
      {&kPaced8s, kJustBegun, &kChecked20s, 0.8},
      {&kPaced8s, kJustBegun, &kCheckedHour, 0.8},
      {&kPaced8s, kJustBegun, &kHousehold, 0.8},
      {&kPaced8s, kPaced8sWarm, &kFourAtOnce, 1.0},
      {&kPaced48s, kJustBegun, &kFresh, 0.8},
      {&kPaced48s, kJustBegun, &kChecked5s, 0.8},
      {&kPaced48s, kJustBegun, &kChecked20s, 0.8},
      {&kPaced48s, kJustBegun, &kCheckedHour, 0.8},
      {&kPaced48s, kPaced48sWarm, &kFourAtOnce, 1.0},
      // Beside a flood of addresses never seen.
      {&kFlood, kJustBegun, &kFresh, 0.8},
      {&kFlood, kJustBegun, &kChecked70s, 0.8},
      {&kFlood, kJustBegun, &kCheckedHour, 0.8},
      // Once a crowd larger than the line's memory has come and gone, beside a small one.
      {&kHugeThenSmall, kJustBegun, &kFresh, 0.8},
      {&kHugeThenSmall, kJustBegun, &kChecked70s, 0.8},
      {&kHugeThenSmall, kJustBegun, &kCheckedHour, 0.8},
  };
  return rows;
}

// One simulation for each crowd and time the players begin, with every kind of player of its rows;
// each is a test of its own, so that the runs share the machine's cores.
struct CrowdRun {
  const CrowdShape* crowd;
  Clock::Duration players_after;
};

std::vector<CrowdRun> CrowdRuns() {
  std::vector<CrowdRun> runs;
  for (const ShareRow& row : ShareRows()) {
    const auto same = [&](const CrowdRun& run) {
      return run.crowd == row.crowd && run.players_after == row.players_after;
    };
    if (std::none_of(runs.begin(), runs.end(), same)) runs.push_back({row.crowd, row.players_after});
  }
  return runs;
}

void PrintTo(const CrowdRun& run, std::ostream* out) {
  *out << run.crowd->name << ", the players from "
       << std::chrono::duration_cast<std::chrono::milliseconds>(run.players_after).count() << " ms on";
}

class FairWaitingRoomShares : public ::testing::TestWithParam<CrowdRun> {};

TEST_P(FairWaitingRoomShares, EveryKindOfPlayerHasItsShareBesideTheCrowd) {
  const CrowdRun& run = GetParam();
  std::vector<const ShareRow*> rows;
  std::vector<const PlayerKind*> kinds;
  for (const ShareRow& row : ShareRows()) {
    if (row.crowd != run.crowd || row.players_after != run.players_after) continue;
    rows.push_back(&row);
    kinds.push_back(row.kind);
  }
  const std::map<const PlayerKind*, double> shares =
      LineSimulation(*run.crowd, run.players_after, kinds).Run();
  for (const ShareRow* row : rows) {
    EXPECT_GE(shares.at(row->kind), row->at_least) << row->kind->name << ", beside " << run.crowd->name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Crowds, FairWaitingRoomShares, ::testing::ValuesIn(CrowdRuns()),
    [](const ::testing::TestParamInfo<CrowdRun>& info) {
      return std::string(info.param.crowd->id) + "_PlayersAfter" +
             std::to_string(
                 std::chrono::duration_cast<std::chrono::milliseconds>(info.param.players_after).count()) +
             "ms";
    });

}  // namespace fair_waiting_room_shares_test
}  // namespace
}  // namespace vek::test
