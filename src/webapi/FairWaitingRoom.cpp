/*
 * Admits web API work fairly among remote addresses: each address may run or wait for up to
 * max_per_address requests, at most max_total places run at once and at most max_total requests
 * wait. Waiting addresses take turns in round_, ordered by a growing turn number, and a served
 * address goes to its back; an address whose oldest request waited its patience may take the
 * newest place of one holding at least two more. Decisions are made under mutex_ into an Outcome,
 * and Finish then answers refusals and hands each granted place, as a Place, to its start callback
 * outside the lock. RecentAddresses remembers when each address asked and was served, which
 * decides whose request a full line pushes out.
 */
#include "webapi/FairWaitingRoom.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include <spdlog/logger.h>
#include <boost/beast/http/status.hpp>

#include "webapi/HttpResponses.h"
#include "webapi/LineStanding.h"
#include "webapi/WebApiLimits.h"

namespace vek::server {

FairWaitingRoom::Place::Place(std::shared_ptr<FairWaitingRoom> room, std::uint64_t id)
    : room_(std::move(room)), id_(id) {}

// Runs when the last pointer to the place goes: after Run the place is already released and this
// only serves free places; a place never run is released here and its request refused.
FairWaitingRoom::Place::~Place() {
  Outcome outcome;
  {
    std::lock_guard lock(room_->mutex_);
    if (HttpAnswer answer = room_->ReleaseLocked(id_)) outcome.refused.push_back(std::move(answer));
    room_->ServeFreeLocked(outcome);
  }
  room_->Finish(std::move(outcome));
}

void FairWaitingRoom::Place::Run() {
  std::function<HttpResponse()> work;
  {
    std::lock_guard lock(room_->mutex_);
    const auto held = room_->held_.find(id_);
    // No entry means the place was given up or the room closed; null work means it already ran or
    // is running, so a second Run does nothing.
    if (held == room_->held_.end() || !held->second.work) return;
    work = std::move(held->second.work);
    // Set explicitly, since a moved-from std::function need not be empty and Close treats a
    // non-null work as not begun.
    held->second.work = nullptr;
  }
  HttpResponse response;
  try {
    // Runs outside the lock so that other requests are admitted meanwhile; an escaping
    // std::exception becomes a 500 answer.
    response = work();
  } catch (const std::exception&) {
    response = Empty(boost::beast::http::status::internal_server_error);
  }
  HttpAnswer answer;
  Outcome outcome;
  {
    std::lock_guard lock(room_->mutex_);
    const auto held = room_->held_.find(id_);
    // Read before ReleaseLocked erases the entry.
    const boost::asio::ip::address from =
        held == room_->held_.end() ? boost::asio::ip::address() : held->second.from;
    answer = room_->ReleaseLocked(id_);
    // Only a place whose answer is still there counts as served for the address's standing.
    if (answer) room_->NoteServedLocked(from, room_->clock_->Now());
    room_->ServeFreeLocked(outcome);
  }
  // Empty when the place was given up while the work ran: its client has had its refusal.
  if (answer) answer(std::move(response));
  room_->Finish(std::move(outcome));
}

FairWaitingRoom::FairWaitingRoom(std::string what, std::size_t max_per_address, std::size_t max_total,
                                 std::shared_ptr<spdlog::logger> logger, std::shared_ptr<const Clock> clock)
    : what_(std::move(what)),
      max_per_address_(max_per_address),
      max_total_(max_total),
      logger_(std::move(logger)),
      clock_(std::move(clock)),
      lately_(kRecentAddressBuckets, kRecentAddressSlotsPerBucket, kRecentAddressMemory) {}

void FairWaitingRoom::Take(const boost::asio::ip::address& from, std::function<HttpResponse()> work,
                           HttpAnswer answer, Start start) {
  Outcome outcome;
  {
    std::lock_guard lock(mutex_);
    const Clock::TimePoint now = clock_->Now();
    const auto known = addresses_.find(from);
    // Running and waiting requests both count: with max_per_address 2, an address with one running
    // and one waiting is refused.
    const std::size_t asked =
        known == addresses_.end() ? 0 : known->second.held.size() + known->second.waiting.size();
    // Noted before any decision, so a refused request also counts as asking.
    NoteAskingLocked(from, now);
    if (closed_ || asked >= max_per_address_) {
      outcome.refused.push_back(std::move(answer));
    } else if (held_.size() < max_total_ && waiting_ == 0) {
      outcome.started.emplace_back(std::move(start), Grant(from, std::move(work), std::move(answer)));
    } else if (const bool line_full = waiting_ >= max_total_;
               line_full && !MakeLineRoomLocked(from, asked, now, outcome)) {
      outcome.refused.push_back(std::move(answer));
    } else {
      Address& address = AddressLocked(from, now);
      // An address that begins to wait joins the round at its back.
      if (address.waiting.empty()) {
        address.turn = next_turn_++;
        round_.emplace(address.turn, from);
      }
      address.waiting.push_back(Waiting{std::move(work), std::move(answer), std::move(start), now});
      ++waiting_;
      // May start this very request, if a place is free and its address is at the front.
      ServeFreeLocked(outcome);
    }
  }
  // Outside the lock: an answer may reach its connection at once.
  Finish(std::move(outcome));
}

void FairWaitingRoom::ServeWaiting() {
  Outcome outcome;
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    const Clock::TimePoint now = clock_->Now();
    // First pass: drops each address's requests past the wait deadline, oldest first from the
    // front, and takes addresses left with nothing waiting out of the round.
    for (auto turn = round_.begin(); turn != round_.end();) {
      // Copied, because erasing the round entry would leave a reference into it dangling.
      const boost::asio::ip::address from = turn->second;
      Address& address = addresses_.at(from);
      while (!address.waiting.empty() && now - address.waiting.front().since >= kWebWorkWaitDeadline) {
        outcome.refused.push_back(std::move(address.waiting.front().answer));
        address.waiting.pop_front();
        --waiting_;
      }
      if (!address.waiting.empty()) {
        ++turn;
        continue;
      }
      turn = round_.erase(turn);
      ForgetIfIdleLocked(from);
    }
    // In turn, each address whose oldest request has waited its patience takes a place given up.
    for (bool served = true; served;) {
      served = false;
      for (const auto& [turn, from] : round_) {
        const Address& address = addresses_.at(from);
        // Every address still in the round has a waiting request after the first pass, so front()
        // exists.
        if (now - address.waiting.front().since < kWebWorkWaitPatience) continue;
        const std::uint64_t given_up = GiveUpFor(address.held.size());
        if (given_up == 0) continue;
        if (HttpAnswer answer = ReleaseLocked(given_up)) outcome.refused.push_back(std::move(answer));
        // Copied, since ServeOneLocked erases the round entry from refers to; the loop restarts
        // after each serve because that erase and reinsert invalidate the iteration.
        const boost::asio::ip::address served_address = from;
        ServeOneLocked(served_address, outcome);
        served = true;
        break;
      }
    }
  }
  Finish(std::move(outcome));
}

void FairWaitingRoom::Close() {
  Outcome outcome;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Places whose work is already running are left to finish; only those not begun are refused,
    // their ids gathered first since ReleaseLocked erases from held_.
    std::vector<std::uint64_t> not_begun;
    for (const auto& [id, held] : held_) {
      if (held.work) not_begun.push_back(id);
    }
    for (const std::uint64_t id : not_begun) outcome.refused.push_back(ReleaseLocked(id));
    std::vector<boost::asio::ip::address> waited;
    for (auto& [from, address] : addresses_) {
      for (Waiting& waiting : address.waiting) outcome.refused.push_back(std::move(waiting.answer));
      address.waiting.clear();
      waited.push_back(from);
    }
    round_.clear();
    waiting_ = 0;
    // Done after the loop, as erasing from addresses_ inside it would break the iteration.
    for (const boost::asio::ip::address& from : waited) ForgetIfIdleLocked(from);
  }
  Finish(std::move(outcome));
}

// With holding 1, an address holding 2 keeps its places while one holding 3 gives up its newest
// and is left with 2; 0 is returned when no address qualifies.
std::uint64_t FairWaitingRoom::GiveUpFor(std::size_t holding) const {
  const std::set<std::uint64_t>* most = nullptr;
  for (const auto& [from, address] : addresses_) {
    const std::set<std::uint64_t>& held = address.held;
    if (held.empty()) continue;
    // Among addresses holding as many, the one whose newest request is newest.
    if (!most || held.size() > most->size() ||
        (held.size() == most->size() && *held.rbegin() > *most->rbegin()))
      most = &held;
  }
  if (!most || most->size() <= holding + 1) return 0;
  // Ids grow with each grant, so the last in the set is the place granted last.
  return *most->rbegin();
}

bool FairWaitingRoom::MakeLineRoomLocked(const boost::asio::ip::address& from, std::size_t holding,
                                         Clock::TimePoint now, Outcome& outcome) {
  // Only an address holding more than this one gives a place up, so that no address gathers line
  // places by coming rarely, and an address's own extra requests never cost it its first.
  const LineStanding own = LineStanding::Of(SeenLocked(from, now), now, kRecentAddressMemory);
  const boost::asio::ip::address* last_from = nullptr;
  Address* last = nullptr;
  LineStanding last_standing{};
  for (auto& [address_from, address] : addresses_) {
    // Only addresses with a waiting request to lose and more requests than the asker are
    // candidates.
    if (address.waiting.empty() || address.held.size() + address.waiting.size() <= holding) continue;
    const LineStanding standing = LineStanding::Of(address.seen, now, kRecentAddressMemory);
    // Keeps, among addresses the asker goes before, the one standing last by GoesBefore; an equal
    // standing found later replaces the kept one.
    if (!own.GoesBefore(standing) || (last && standing.GoesBefore(last_standing))) continue;
    last_from = &address_from;
    last = &address;
    last_standing = standing;
  }
  if (!last) return false;
  // Its newest waiting request is pushed out, so its older ones keep their places.
  outcome.refused.push_back(std::move(last->waiting.back().answer));
  last->waiting.pop_back();
  --waiting_;
  // Copied before ForgetIfIdleLocked may erase the map entry whose key last_from points at.
  const boost::asio::ip::address pushed_out = *last_from;
  if (last->waiting.empty()) round_.erase({last->turn, pushed_out});
  ForgetIfIdleLocked(pushed_out);
  return true;
}

void FairWaitingRoom::NoteAskingLocked(const boost::asio::ip::address& from, Clock::TimePoint now) {
  RecentAddresses::Seen seen = SeenLocked(from, now);
  // An address refused that asks again only long after Retry-After let its refusal stand, as a crowd
  // pacing itself does: it counts as served when it last asked, so that a crowd refused again and
  // again never stands before a fresh address, while a player asking again as told keeps its place.
  const bool in_room = addresses_.contains(from);
  if (!in_room && seen.asking_since != Clock::TimePoint::max() && seen.asked < now - kAskAgainWithin) {
    seen.served = std::max(seen.served, seen.asked);
    seen.asking_since = Clock::TimePoint::max();
  }
  // A reset or unset asking_since starts now; an earlier one is kept, so asking counts from the
  // first unanswered request.
  seen.asking_since = std::min(seen.asking_since, now);
  seen.asked = now;
  KeepSeenLocked(from, seen, now);
}

std::uint64_t FairWaitingRoom::Grant(const boost::asio::ip::address& from, std::function<HttpResponse()> work,
                                     HttpAnswer answer) {
  // Ids only grow, which GiveUpFor relies on to find the newest place.
  const std::uint64_t id = next_id_++;
  held_.emplace(id, Held{from, std::move(work), std::move(answer)});
  const Clock::TimePoint now = clock_->Now();
  AddressLocked(from, now).held.insert(id);
  // Being granted counts as being served now.
  NoteServedLocked(from, now);
  return id;
}

HttpAnswer FairWaitingRoom::ReleaseLocked(std::uint64_t id) {
  const auto held = held_.find(id);
  // An id already released gives an empty answer, so releasing twice does nothing more.
  if (held == held_.end()) return {};
  HttpAnswer answer = std::move(held->second.answer);
  const boost::asio::ip::address from = held->second.from;
  held_.erase(held);
  const auto address = addresses_.find(from);
  if (address != addresses_.end()) address->second.held.erase(id);
  ForgetIfIdleLocked(from);
  return answer;
}

void FairWaitingRoom::ServeFreeLocked(Outcome& outcome) {
  if (closed_) return;
  // Each serve moves its address to the back of the round, so free places go out one per address
  // in turn until none is free or nobody waits.
  while (held_.size() < max_total_ && !round_.empty()) {
    const boost::asio::ip::address from = round_.begin()->second;
    ServeOneLocked(from, outcome);
  }
}

void FairWaitingRoom::ServeOneLocked(const boost::asio::ip::address& from, Outcome& outcome) {
  Address& address = addresses_.at(from);
  round_.erase({address.turn, from});
  Waiting waiting = std::move(address.waiting.front());
  address.waiting.pop_front();
  --waiting_;
  // Served, it goes to the back of the round with what it still has waiting.
  if (!address.waiting.empty()) {
    address.turn = next_turn_++;
    round_.emplace(address.turn, from);
  }
  outcome.started.emplace_back(std::move(waiting.start),
                               Grant(from, std::move(waiting.work), std::move(waiting.answer)));
}

FairWaitingRoom::Address& FairWaitingRoom::AddressLocked(const boost::asio::ip::address& from,
                                                         Clock::TimePoint now) {
  const auto [address, added] = addresses_.try_emplace(from);
  // A new entry starts from what RecentAddresses remembers of the address.
  if (added) address->second.seen = lately_.Find(from, now);
  return address->second;
}

RecentAddresses::Seen FairWaitingRoom::SeenLocked(const boost::asio::ip::address& from,
                                                  Clock::TimePoint now) const {
  const auto address = addresses_.find(from);
  // While an address is in the room its own copy is current; KeepSeenLocked keeps both copies
  // equal.
  return address == addresses_.end() ? lately_.Find(from, now) : address->second.seen;
}

void FairWaitingRoom::KeepSeenLocked(const boost::asio::ip::address& from, const RecentAddresses::Seen& seen,
                                     Clock::TimePoint now) {
  lately_.Note(from, seen, now);
  const auto address = addresses_.find(from);
  if (address != addresses_.end()) address->second.seen = seen;
}

void FairWaitingRoom::NoteServedLocked(const boost::asio::ip::address& from, Clock::TimePoint now) {
  // Its requests still waiting ask from now on.
  const auto address = addresses_.find(from);
  const bool waits = address != addresses_.end() && !address->second.waiting.empty();
  RecentAddresses::Seen seen = SeenLocked(from, now);
  seen.served = now;
  seen.asking_since = waits ? now : Clock::TimePoint::max();
  KeepSeenLocked(from, seen, now);
}

void FairWaitingRoom::ForgetIfIdleLocked(const boost::asio::ip::address& from) {
  const auto address = addresses_.find(from);
  if (address == addresses_.end() || !address->second.held.empty() || !address->second.waiting.empty())
    return;
  // What the address was seen doing lives on in lately_.
  addresses_.erase(address);
}

void FairWaitingRoom::Finish(Outcome outcome) {
  // Must be called without mutex_ held: Refuse and a Place's destructor take it again.
  Refuse(outcome.refused);
  for (auto& [start, id] : outcome.started) {
    // Requires the room to be owned by a shared_ptr; each place keeps the room alive.
    auto place = std::make_shared<Place>(shared_from_this(), id);
    // A place nobody starts goes with its pointer, which refuses its request.
    if (start) start(std::move(place));
  }
}

void FairWaitingRoom::Refuse(const std::vector<HttpAnswer>& answers) {
  if (answers.empty()) return;
  // Each refused client is answered before the counting, whether or not a report is due.
  for (const HttpAnswer& answer : answers) answer(ComeBackLater());
  const Clock::TimePoint now = clock_->Now();
  std::uint64_t count = 0;
  {
    std::lock_guard lock(mutex_);
    refusals_.Add(0, answers.size());
    // Counts add up; a report comes at most once per kRefusedWebWorkLogInterval, with the total
    // since the last one.
    const std::optional<RefusalReporter<>::Totals> due = refusals_.Due(now, kRefusedWebWorkLogInterval);
    if (!due) return;
    count = (*due)[0];
  }
  logger_->warn(
      "WebApiServer: {} request(s) for {} told to come back later since the last report; an address may hold {} places, all addresses {}",
      count, what_, max_per_address_, max_total_);
}

}  // namespace vek::server
