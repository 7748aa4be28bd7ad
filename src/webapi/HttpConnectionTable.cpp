/*
 * Admits web API connections under a per-address bound and a total bound. When the total is full,
 * the oldest connection still waiting for a request is taken out for the caller to close. Ids only
 * grow, so the first id in the waiting set is the oldest. Remove keeps the open map, the waiting
 * set and the per-address counts in step.
 */
#include "webapi/HttpConnectionTable.h"

#include <utility>

namespace vek::server {

HttpConnectionTable::HttpConnectionTable(std::size_t max_per_address, std::size_t max_total)
    : max_per_address_(max_per_address), max_total_(max_total) {}

HttpConnectionTable::Entry HttpConnectionTable::Enter(const boost::asio::ip::address& from,
                                                      std::weak_ptr<IHttpConnection> connection) {
  std::lock_guard lock(mutex_);
  Entry entry;
  const auto held = per_address_.find(from);
  // The address bound is checked first, so an address at its bound is refused even when displacing
  // another could make room.
  if (held != per_address_.end() && held->second >= max_per_address_) {
    entry.admission = Admission::AddressFull;
    return entry;
  }
  if (open_.size() >= max_total_) {
    if (waiting_.empty()) {
      entry.admission = Admission::Full;
      return entry;
    }
    // Every waiting id is also open, because Remove erases from both and SetWaiting adds only open
    // ids. For example, with ids 3, 5 and 8 open, 5 and 8 waiting, and a total of 3, id 5 is
    // displaced.
    const auto oldest = open_.find(*waiting_.begin());
    entry.displaced = oldest->second.connection.lock();
    Remove(oldest);
  }
  entry.admission = Admission::Admitted;
  entry.id = next_id_++;
  open_.emplace(entry.id, Connection{from, std::move(connection)});
  waiting_.insert(entry.id);
  ++per_address_[from];
  return entry;
}

void HttpConnectionTable::SetWaiting(std::uint64_t id, bool waiting) {
  std::lock_guard lock(mutex_);
  // A late call for a connection already left or displaced is ignored, so it cannot re-enter the
  // waiting set.
  if (open_.count(id) == 0) return;
  if (waiting) {
    waiting_.insert(id);
  } else {
    waiting_.erase(id);
  }
}

void HttpConnectionTable::Leave(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto found = open_.find(id);
  if (found != open_.end()) Remove(found);
}

void HttpConnectionTable::Remove(std::map<std::uint64_t, Connection>::iterator at) {
  waiting_.erase(at->first);
  const auto held = per_address_.find(at->second.from);
  // An address's count is erased at zero, so the map holds only addresses with open connections.
  if (held != per_address_.end() && --held->second == 0) per_address_.erase(held);
  open_.erase(at);
}

std::vector<std::shared_ptr<IHttpConnection>> HttpConnectionTable::Open() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<IHttpConnection>> open;
  for (const auto& [id, connection] : open_) {
    if (auto alive = connection.connection.lock()) open.push_back(std::move(alive));
  }
  return open;
}

std::size_t HttpConnectionTable::Count() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

}  // namespace vek::server
