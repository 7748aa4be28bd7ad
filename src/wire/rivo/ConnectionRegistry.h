#pragma once
// The listed connections of one server: in accept order, and indexed by connection id and by bound
// UDP peer, so that a datagram finds its connection without a walk over all of them.
//
// Lock order: no other lock is taken under the registry's mutex. A broadcast copies the list and
// sends outside it, so a datagram's lookup never waits for a send (or its log line) to a crowd.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "wire/rivo/DualConnection.h"
#include "wire/rivo/NetForward.h"

namespace rivo {

class DatagramClient;
class DatagramSocketState;

class ConnectionRegistry {
 public:
  ConnectionRegistry() = default;
  ConnectionRegistry(const ConnectionRegistry&) = delete;
  ConnectionRegistry& operator=(const ConnectionRegistry&) = delete;

  // Lists the connection last; a second connection with a listed id is listed but not found by id
  // (ids are unique in practice: the accept loop hands them out one after another).
  void Add(std::shared_ptr<DualConnection> connection);
  // Takes the connection with this id off the list; null when none is listed.
  std::shared_ptr<DualConnection> Take(std::uint32_t id);
  // Takes every entry of this connection off the list.
  void Remove(const std::shared_ptr<DualConnection>& connection);

  std::shared_ptr<DualConnection> FindById(std::uint32_t id) const;
  // The listed connection whose UDP peer is bound to this address and port, or null.
  std::shared_ptr<DualConnection> FindByDatagramPeer(const UdpEndpoint& sender) const;
  // Binds the listed connection with this id to the sender when it has no UDP peer yet and the
  // sender has its TCP peer's address, and the sender is bound to no other connection: ids are
  // handed out one after another, so anybody could otherwise take over another player's UDP side.
  // Returns the connection it bound, or null.
  std::shared_ptr<DualConnection> BindClaimed(std::uint32_t claimed_id, const UdpEndpoint& sender,
                                              const std::shared_ptr<DatagramSocketState>& socket);

  // Binds a listed connection that has no UDP peer yet to client's endpoint, when no other
  // connection holds that endpoint; true when it did.
  bool BindDatagramPeer(DualConnection& connection, std::shared_ptr<DatagramClient> client);

  // A copy of the list, in list order; it keeps its connections alive while it is held, so the
  // last of them may end when the copy goes, outside the registry's lock.
  std::vector<std::shared_ptr<DualConnection>> Snapshot() const;
  // The same copy, written into a list whose room is reused (a broadcast many times a second).
  void SnapshotInto(std::vector<std::shared_ptr<DualConnection>>& into) const;
  std::size_t Size() const;

 private:
  // An address and port, with an IPv4-mapped IPv6 address taken as the IPv4 address it maps.
  struct PeerKey {
    std::array<unsigned char, 16> address;
    std::uint16_t port;
    friend bool operator==(const PeerKey&, const PeerKey&) = default;
  };
  struct PeerKeyHash {
    std::size_t operator()(const PeerKey& key) const noexcept;
  };
  static PeerKey KeyOf(const UdpEndpoint& endpoint);

  void ForgetLocked(const DualConnection& connection);
  bool BindLocked(DualConnection& connection, std::shared_ptr<DatagramClient> client);

  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::vector<std::shared_ptr<DualConnection>> list_;
  std::unordered_map<std::uint32_t, std::shared_ptr<DualConnection>> by_id_;
  std::unordered_map<PeerKey, std::shared_ptr<DualConnection>, PeerKeyHash> by_peer_;
};

}  // namespace rivo
