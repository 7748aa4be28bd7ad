#include "core/NetworkService.h"

#include <algorithm>
#include <utility>

namespace vek::server {

std::uint32_t NetworkService::NextConnectionId() {
  return next_connection_id_.fetch_add(1);
}

void NetworkService::AddConnection(std::shared_ptr<rivo::DualConnection> connection) {
  std::lock_guard lock(mutex_);
  connections_.push_back(std::move(connection));
}

std::shared_ptr<rivo::DualConnection> NetworkService::GetConnectionById(std::uint32_t id) const {
  return FindConnection([id](const rivo::DualConnection& c) { return c.ConnectionId() == id; });
}

void NetworkService::RemoveConnection(const std::shared_ptr<rivo::DualConnection>& connection) {
  std::vector<std::shared_ptr<rivo::DualConnection>> removed;
  std::lock_guard lock(mutex_);
  const auto first = std::stable_partition(connections_.begin(), connections_.end(),
                                           [&](const auto& c) { return c != connection; });
  removed.assign(std::make_move_iterator(first), std::make_move_iterator(connections_.end()));
  connections_.erase(first, connections_.end());
}

bool NetworkService::CloseConnection(std::uint32_t id) {
  std::shared_ptr<rivo::DualConnection> connection;
  {
    // Found and taken off in one step, so that only one caller goes on to close it.
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(connections_.begin(), connections_.end(),
                                 [id](const auto& c) { return c->ConnectionId() == id; });
    if (it == connections_.end()) return false;
    connection = std::move(*it);
    connections_.erase(it);
    std::erase(connections_, connection);
  }
  connection->Close();
  return true;
}

void NetworkService::BroadcastBytes(const std::vector<std::uint8_t>& packet) {
  std::lock_guard lock(mutex_);
  for (const auto& connection : connections_) connection->SendBytes(packet);
}

std::vector<std::shared_ptr<rivo::DualConnection>> NetworkService::Connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

}  // namespace vek::server
