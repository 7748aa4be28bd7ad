/*
 * Each admitted request's work and answer are kept by id under one mutex, with an index by address
 * that counts each address's places. Take admits a request, refuses it, or evicts the biggest
 * holder's newest place to make room. A pool runs the returned Place. Whichever of Run, the
 * Place's destructor, an eviction or Close first calls ReleaseLocked gets the answer, so each
 * request is answered at most once.
 */
#include "webapi/PoolWorkBound.h"

#include <exception>
#include <utility>

#include <boost/beast/http/status.hpp>

#include "webapi/HttpResponses.h"
#include "webapi/WebApiLimits.h"

namespace vek::server {

PoolWorkBound::Place::Place(std::shared_ptr<PoolWorkBound> bound, std::uint64_t id)
    : bound_(std::move(bound)), id_(id) {}

PoolWorkBound::Place::~Place() {
  HttpAnswer answer;
  {
    std::lock_guard lock(bound_->mutex_);
    // After Run the place is already out and the answer is empty. A place still held here never
    // ran its work, so it is refused rather than left unanswered.
    answer = bound_->ReleaseLocked(id_);
  }
  if (answer) bound_->Refuse({std::move(answer)});
}

void PoolWorkBound::Place::Run() {
  std::function<HttpResponse()> work;
  {
    std::lock_guard lock(bound_->mutex_);
    const auto held = bound_->held_.find(id_);
    if (held == bound_->held_.end() || !held->second.work) return;
    work = std::move(held->second.work);
    // Emptying the work marks the place begun, so Close leaves it to answer for itself and a
    // second Run returns above. It is emptied explicitly because a moved-from std::function is in
    // an unspecified state.
    held->second.work = nullptr;
  }
  HttpResponse response;
  try {
    response = work();
  } catch (const std::exception&) {
    // A thrown std::exception becomes a 500, so the place is still released and answered below.
    response = Empty(boost::beast::http::status::internal_server_error);
  }
  HttpAnswer answer;
  {
    std::lock_guard lock(bound_->mutex_);
    answer = bound_->ReleaseLocked(id_);
  }
  // Empty when the place was given up while the work ran: its client has had its refusal.
  if (answer) answer(std::move(response));
}

PoolWorkBound::PoolWorkBound(std::string what, std::size_t max_per_address, std::size_t max_total,
                             std::shared_ptr<spdlog::logger> logger, std::shared_ptr<const Clock> clock)
    : what_(std::move(what)),
      max_per_address_(max_per_address),
      max_total_(max_total),
      logger_(std::move(logger)),
      clock_(std::move(clock)) {}

std::shared_ptr<PoolWorkBound::Place> PoolWorkBound::Take(const boost::asio::ip::address& from,
                                                          std::function<HttpResponse()> work,
                                                          HttpAnswer answer) {
  std::vector<HttpAnswer> refused;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    const auto mine = by_address_.find(from);
    const std::size_t holding = mine == by_address_.end() ? 0 : mine->second.size();
    // Example: max_total 4, address A holds 3, and B asks holding 0. The bound is full, and
    // GiveUpFor(0) finds 3 > 1 and yields A's newest id. B gets a place, A's newest is refused,
    // and the total stays at 4. Had B held 2, 3 would not be above 3, and B would be refused.
    const std::uint64_t given_up = held_.size() >= max_total_ ? GiveUpFor(holding) : 0;
    if (closed_ || holding >= max_per_address_ || (held_.size() >= max_total_ && given_up == 0)) {
      refused.push_back(std::move(answer));
    } else {
      if (given_up != 0) refused.push_back(ReleaseLocked(given_up));
      // Ids start at 1 and only grow, so 0 means no place and a higher id is a later request.
      id = next_id_++;
      held_.emplace(id, Held{from, std::move(work), std::move(answer)});
      by_address_[from].insert(id);
    }
  }
  // Outside the lock: an answer may reach its connection at once.
  Refuse(refused);
  if (id == 0) return nullptr;
  return std::make_shared<Place>(shared_from_this(), id);
}

void PoolWorkBound::Close() {
  std::vector<HttpAnswer> refused;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Ids are gathered first because ReleaseLocked erases from held_, which would break iteration
    // over it.
    std::vector<std::uint64_t> not_begun;
    for (const auto& [id, held] : held_) {
      if (held.work) not_begun.push_back(id);
    }
    for (const std::uint64_t id : not_begun) refused.push_back(ReleaseLocked(id));
  }
  Refuse(refused);
}

std::uint64_t PoolWorkBound::GiveUpFor(std::size_t holding) const {
  const std::set<std::uint64_t>* most = nullptr;
  for (const auto& [address, ids] : by_address_) {
    if (!most || ids.size() > most->size()) most = &ids;
  }
  if (!most || most->size() <= holding + 1) return 0;
  // The set's largest id is the address's newest place.
  return *most->rbegin();
}

HttpAnswer PoolWorkBound::ReleaseLocked(std::uint64_t id) {
  const auto held = held_.find(id);
  if (held == held_.end()) return {};
  HttpAnswer answer = std::move(held->second.answer);
  const auto of_address = by_address_.find(held->second.from);
  if (of_address != by_address_.end()) {
    of_address->second.erase(id);
    if (of_address->second.empty()) by_address_.erase(of_address);
  }
  held_.erase(held);
  return answer;
}

void PoolWorkBound::Refuse(const std::vector<HttpAnswer>& answers) {
  if (answers.empty()) return;
  for (const HttpAnswer& answer : answers) answer(ComeBackLater());
  const Clock::TimePoint now = clock_->Now();
  std::size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    refused_since_line_ += answers.size();
    // Within the interval the count keeps growing and is reported by the next line written. The
    // first refusal always logs, because refusal_logged_ starts false.
    if (refusal_logged_ && now - last_refusal_line_ < kRefusedWebWorkLogInterval) return;
    refusal_logged_ = true;
    last_refusal_line_ = now;
    count = std::exchange(refused_since_line_, 0);
  }
  logger_->warn(
      "WebApiServer: {} request(s) for {} told to come back later since the last report; an address may hold "
      "{} places, all addresses {}",
      count, what_, max_per_address_, max_total_);
}

}  // namespace vek::server
