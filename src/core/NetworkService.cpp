#include "core/NetworkService.h"

#include <exception>
#include <utility>

namespace vek::server {

std::uint32_t NetworkService::NextConnectionId() {
  return next_connection_id_.fetch_add(1);
}

void NetworkService::AddConnection(std::shared_ptr<rivo::DualConnection> connection) {
  connections_.Add(std::move(connection));
}

std::shared_ptr<rivo::DualConnection> NetworkService::GetConnectionById(std::uint32_t id) const {
  return connections_.FindById(id);
}

void NetworkService::RemoveConnection(const std::shared_ptr<rivo::DualConnection>& connection) {
  connections_.Remove(connection);
  UnlistName(*connection);
}

bool NetworkService::CloseConnection(std::uint32_t id) {
  // Found and taken off in one step, so that only one caller goes on to close it.
  const std::shared_ptr<rivo::DualConnection> connection = connections_.Take(id);
  if (!connection) return false;
  UnlistName(*connection);
  connection->Close();
  return true;
}

void NetworkService::AddEndListener(std::weak_ptr<IConnectionEndListener> listener) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.push_back(std::move(listener));
}

bool NetworkService::EndConnection(rivo::DualConnection& connection, std::string_view reason,
                                   const std::function<void()>& announce) {
  if (!connection.ClaimEnd()) return false;
  // Closed already by a road that does not end (the shutdown, a test): nothing to announce.
  if (connections_.FindById(connection.ConnectionId()).get() != &connection) return false;
  if (announce) announce();
  std::vector<std::weak_ptr<IConnectionEndListener>> listeners;
  {
    std::lock_guard lock(listeners_mutex_);
    listeners = listeners_;
  }
  // One listener's failure must neither keep the others from hearing nor leave the connection open;
  // the first failure reaches the caller afterwards.
  std::exception_ptr failure;
  for (const auto& weak : listeners) {
    try {
      if (const auto listener = weak.lock()) listener->OnConnectionEnding(connection, reason);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  CloseConnection(connection.ConnectionId());
  if (failure) std::rethrow_exception(failure);
  return true;
}

void NetworkService::BroadcastBytes(std::shared_ptr<const std::vector<std::uint8_t>> packet) {
  for (const auto& connection : connections_.Snapshot()) connection->SendShared(packet);
}

bool NetworkService::ListName(rivo::DualConnection& connection, std::string name) {
  std::lock_guard lock(names_mutex_);
  // Checked under the names' mutex, which its unlisting takes after the list's: a connection taken
  // off the list meanwhile is either not listed here or unlisted again right after.
  if (connections_.FindById(connection.ConnectionId()).get() != &connection) return false;
  if (const auto old = name_of_.find(&connection); old != name_of_.end()) by_name_.erase(old->second);
  by_name_[name] = &connection;
  name_of_[&connection] = std::move(name);
  return true;
}

std::shared_ptr<rivo::DualConnection> NetworkService::FindByName(const std::string& name) const {
  std::lock_guard lock(names_mutex_);
  const auto it = by_name_.find(name);
  if (it == by_name_.end()) return nullptr;
  const auto connection = connections_.FindById(it->second->ConnectionId());
  return connection.get() == it->second ? connection : nullptr;
}

std::size_t NetworkService::CountNames() const {
  std::lock_guard lock(names_mutex_);
  return by_name_.size();
}

void NetworkService::UnlistName(const rivo::DualConnection& connection) {
  std::lock_guard lock(names_mutex_);
  const auto it = name_of_.find(&connection);
  if (it == name_of_.end()) return;
  const auto named = by_name_.find(it->second);
  if (named != by_name_.end() && named->second == &connection) by_name_.erase(named);
  name_of_.erase(it);
}

std::vector<std::shared_ptr<rivo::DualConnection>> NetworkService::Connections() const {
  return connections_.Snapshot();
}

std::size_t NetworkService::CountConnections() const {
  return connections_.Size();
}

}  // namespace vek::server
