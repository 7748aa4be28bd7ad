#include "webapi/PoolWorkBound.h"

#include <utility>
#include <vector>

namespace vek::server {

PoolWorkBound::Place::Place(std::shared_ptr<PoolWorkBound> bound, std::uint64_t id, boost::asio::ip::address from)
    : bound_(std::move(bound)), id_(id), from_(std::move(from)) {}

PoolWorkBound::Place::~Place() {
  const std::function<void()> refuse = bound_->Withdraw(id_);
  bound_->GiveBack(from_);
  if (refuse) refuse();
}

bool PoolWorkBound::Place::Begin() {
  std::lock_guard lock(bound_->mutex_);
  if (bound_->closed_) return false;
  bound_->not_begun_.erase(id_);
  return true;
}

PoolWorkBound::PoolWorkBound(std::size_t max_per_address, std::size_t max_total)
    : max_per_address_(max_per_address), max_total_(max_total) {}

std::shared_ptr<PoolWorkBound::Place> PoolWorkBound::Take(const boost::asio::ip::address& from,
                                                          std::function<void()> refuse) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(mutex_);
    if (closed_ || taken_ >= max_total_) return nullptr;
    std::size_t& held = per_address_[from];
    if (held >= max_per_address_) return nullptr;
    ++held;
    ++taken_;
    id = next_id_++;
    not_begun_.emplace(id, std::move(refuse));
  }
  return std::make_shared<Place>(shared_from_this(), id, from);
}

void PoolWorkBound::Close() {
  std::vector<std::function<void()>> refusals;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& [id, refuse] : not_begun_) refusals.push_back(std::move(refuse));
    not_begun_.clear();
  }
  // Outside the lock: an answer may reach its connection at once.
  for (const auto& refuse : refusals) refuse();
}

std::function<void()> PoolWorkBound::Withdraw(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto found = not_begun_.find(id);
  if (found == not_begun_.end()) return {};
  std::function<void()> refuse = std::move(found->second);
  not_begun_.erase(found);
  return refuse;
}

void PoolWorkBound::GiveBack(const boost::asio::ip::address& from) {
  std::lock_guard lock(mutex_);
  --taken_;
  const auto held = per_address_.find(from);
  if (held != per_address_.end() && --held->second == 0) per_address_.erase(held);
}

}  // namespace vek::server
