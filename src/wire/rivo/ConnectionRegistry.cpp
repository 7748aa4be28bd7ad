/*
 * Keeps one server's connections in a list plus an id index and a peer index, all changed together
 * under one mutex. Peer keys fold an IPv4-mapped address into its plain IPv4 form's bytes, so both
 * forms reach one entry. Removal clears only index entries pointing at the removed connection;
 * binding indexes a peer only once the connection has taken its client.
 */
#include "wire/rivo/ConnectionRegistry.h"

#include <algorithm>
#include <utility>

#include "wire/rivo/Addresses.h"
#include "wire/rivo/DatagramClient.h"

namespace rivo {

namespace asio = boost::asio;

std::size_t ConnectionRegistry::PeerKeyHash::operator()(const PeerKey& key) const noexcept {
  // FNV-1a over the 18 bytes.
  std::size_t hash = 1469598103934665603ull;
  const auto mix = [&](std::uint8_t byte) { hash = (hash ^ byte) * 1099511628211ull; };
  for (const std::uint8_t byte : key.address) mix(byte);
  mix(static_cast<std::uint8_t>(key.port));
  mix(static_cast<std::uint8_t>(key.port >> 8));
  return hash;
}

ConnectionRegistry::PeerKey ConnectionRegistry::KeyOf(const asio::ip::udp::endpoint& endpoint) {
  const asio::ip::address plain = PlainAddress(endpoint.address());
  // A plain IPv4 address is re-expressed as mapped IPv6, so both forms of one peer and port give
  // the same key.
  const asio::ip::address_v6 v6 =
      plain.is_v4() ? asio::ip::make_address_v6(asio::ip::v4_mapped, plain.to_v4()) : plain.to_v6();
  return PeerKey{v6.to_bytes(), endpoint.port()};
}

void ConnectionRegistry::Add(std::shared_ptr<DualConnection> connection) {
  std::lock_guard lock(mutex_);
  by_id_.try_emplace(connection->ConnectionId(), connection);
  // Listed even when try_emplace kept an earlier holder of the id, so ForgetLocked can later
  // promote it.
  list_.push_back(std::move(connection));
}

std::shared_ptr<DualConnection> ConnectionRegistry::Take(std::uint32_t id) {
  std::shared_ptr<DualConnection> taken;
  std::lock_guard lock(mutex_);
  const auto it =
      std::find_if(list_.begin(), list_.end(), [id](const auto& c) { return c->ConnectionId() == id; });
  if (it == list_.end()) return nullptr;
  taken = *it;
  // Every entry of this pointer leaves the list before ForgetLocked, which would otherwise find it
  // again as its own replacement.
  std::erase(list_, taken);
  ForgetLocked(*taken);
  return taken;
}

void ConnectionRegistry::Remove(const std::shared_ptr<DualConnection>& connection) {
  // Declared before the guard, so the moved-out entries are released after the mutex is unlocked.
  std::vector<std::shared_ptr<DualConnection>> removed;
  std::lock_guard lock(mutex_);
  // Other connections stay at the front in their order; every entry of this one moves to the tail.
  const auto first =
      std::stable_partition(list_.begin(), list_.end(), [&](const auto& c) { return c != connection; });
  if (first == list_.end()) return;
  removed.assign(std::make_move_iterator(first), std::make_move_iterator(list_.end()));
  list_.erase(first, list_.end());
  ForgetLocked(*connection);
}

// Drops the indexes that point at this connection; another listed connection with the same id
// takes its place in the id index.
void ConnectionRegistry::ForgetLocked(const DualConnection& connection) {
  const auto by_id = by_id_.find(connection.ConnectionId());
  // Only an entry pointing at this very object is erased, so forgetting a shadowed duplicate
  // leaves the indexed one in place.
  if (by_id != by_id_.end() && by_id->second.get() == &connection) {
    by_id_.erase(by_id);
    const auto next = std::find_if(list_.begin(), list_.end(), [&](const auto& c) {
      return c->ConnectionId() == connection.ConnectionId();
    });
    if (next != list_.end()) by_id_.emplace(connection.ConnectionId(), *next);
  }
  if (const auto client = connection.GetDatagramClient()) {
    const auto by_peer = by_peer_.find(KeyOf(client->RemoteEndpoint()));
    if (by_peer != by_peer_.end() && by_peer->second.get() == &connection) by_peer_.erase(by_peer);
  }
}

std::shared_ptr<DualConnection> ConnectionRegistry::FindById(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  const auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

std::shared_ptr<DualConnection> ConnectionRegistry::FindByDatagramPeer(
    const asio::ip::udp::endpoint& sender) const {
  const PeerKey key = KeyOf(sender);
  std::lock_guard lock(mutex_);
  const auto it = by_peer_.find(key);
  return it == by_peer_.end() ? nullptr : it->second;
}

std::shared_ptr<DualConnection> ConnectionRegistry::BindClaimed(
    std::uint32_t claimed_id, const asio::ip::udp::endpoint& sender,
    const std::shared_ptr<DatagramSocketState>& socket) {
  const PeerKey key = KeyOf(sender);
  std::lock_guard lock(mutex_);
  // A sender already bound anywhere, an unknown id, or an address unlike the TCP peer's returns
  // null without binding.
  if (by_peer_.contains(key)) return nullptr;
  const auto it = by_id_.find(claimed_id);
  if (it == by_id_.end()) return nullptr;
  const std::shared_ptr<DualConnection>& connection = it->second;
  if (!SameAddress(connection->PeerAddress(), sender.address())) return nullptr;
  if (!BindLocked(*connection, std::make_shared<DatagramClient>(socket, sender))) return nullptr;
  return connection;
}

bool ConnectionRegistry::BindDatagramPeer(DualConnection& connection,
                                          std::shared_ptr<DatagramClient> client) {
  std::lock_guard lock(mutex_);
  const auto listed = by_id_.find(connection.ConnectionId());
  // A listed duplicate shadowed in the id index cannot bind, and gets false.
  if (listed == by_id_.end() || listed->second.get() != &connection) return false;
  return BindLocked(connection, std::move(client));
}

bool ConnectionRegistry::BindLocked(DualConnection& connection, std::shared_ptr<DatagramClient> client) {
  const PeerKey key = KeyOf(client->RemoteEndpoint());
  // Indexed only after the connection accepted the client, so a refusal leaves by_peer_ unchanged.
  if (by_peer_.contains(key) || !connection.BindDatagramClient(std::move(client))) return false;
  by_peer_.emplace(key, connection.shared_from_this());
  return true;
}

std::vector<std::shared_ptr<DualConnection>> ConnectionRegistry::Snapshot() const {
  std::lock_guard lock(mutex_);
  return list_;
}

void ConnectionRegistry::SnapshotInto(std::vector<std::shared_ptr<DualConnection>>& into) const {
  // Cleared before the lock, so the previous snapshot's references are released outside it; assign
  // reuses the capacity.
  into.clear();
  std::lock_guard lock(mutex_);
  into.assign(list_.begin(), list_.end());
}

std::size_t ConnectionRegistry::Size() const {
  std::lock_guard lock(mutex_);
  return list_.size();
}

}  // namespace rivo
