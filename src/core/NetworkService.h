#pragma once
// The connections of one server, in accept order: ids for new connections, lookups, broadcasts,
// and the one function that ends a connection.
//
// Lock order: the list's mutex may be held while a connection's send mutex is taken, never the
// other way round; no other lock is taken under it. The names' mutex may be held while the list's
// is taken, never the other way round.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/IConnectionEndListener.h"
#include "wire/Packet.h"
#include "wire/rivo/ConnectionRegistry.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

class NetworkService {
 public:
  NetworkService() = default;
  NetworkService(const NetworkService&) = delete;
  NetworkService& operator=(const NetworkService&) = delete;

  // 1 for the first connection, then one more per call.
  std::uint32_t NextConnectionId();

  void AddConnection(std::shared_ptr<rivo::DualConnection> connection);
  // The first listed connection with this id, or null.
  std::shared_ptr<rivo::DualConnection> GetConnectionById(std::uint32_t id) const;
  // Takes every entry of this connection off the list.
  void RemoveConnection(const std::shared_ptr<rivo::DualConnection>& connection);

  // Takes the connection off the list and closes its stream (after the frames already queued).
  // Of several calls for one id, from any threads, exactly one does this; it returns true, the
  // others find nothing and return false. Tells no listener: a connection is ended with
  // EndConnection.
  bool CloseConnection(std::uint32_t id);

  // Listeners are told of every connection that ends, in the order they were added. They are held
  // weakly: a listener that is gone is skipped. Add them while the server is built.
  void AddEndListener(std::weak_ptr<IConnectionEndListener> listener);

  // Ends the connection once, whichever roads race for it: the first caller claims it and, while
  // the connection is still listed, runs announce (the road's own log line or notice), tells every
  // end listener the reason and closes the connection. Returns false, doing nothing, when the
  // connection was claimed already or is no longer listed.
  bool EndConnection(rivo::DualConnection& connection, std::string_view reason,
                     const std::function<void()>& announce = {});

  // Sends the packet, header as given, to every listed connection, signed in or not. The packet is
  // serialized once and its bytes shared by every send queue.
  template <PacketBody Body>
  void Broadcast(const Packet<Body>& packet) {
    BroadcastBytes(std::make_shared<const std::vector<std::uint8_t>>(SerializePacket(packet)));
  }
  void BroadcastBytes(std::shared_ptr<const std::vector<std::uint8_t>> packet);

  // Names that stand for listed connections (the signed-in players', folded by the caller), so that
  // a lookup by name and the count of names cost the same however many are connected. A name is
  // listed only while its connection is and leaves with it; a connection has one name at most.
  // ListName lists nothing and returns false when the connection is no longer listed.
  bool ListName(rivo::DualConnection& connection, std::string name);
  std::shared_ptr<rivo::DualConnection> FindByName(const std::string& name) const;
  std::size_t CountNames() const;

  // A copy of the list; it keeps its connections alive while it is held.
  std::vector<std::shared_ptr<rivo::DualConnection>> Connections() const;
  std::size_t CountConnections() const;

  // The list itself: the game listener routes datagrams through it, and the sync broadcaster and
  // the relay budget take their snapshots of it.
  rivo::ConnectionRegistry& Registry() { return connections_; }

 private:
  // Called once the connection is off the list.
  void UnlistName(const rivo::DualConnection& connection);

  std::atomic<std::uint32_t> next_connection_id_{1};
  rivo::ConnectionRegistry connections_;
  std::mutex listeners_mutex_;
  // Guarded by listeners_mutex_.
  std::vector<std::weak_ptr<IConnectionEndListener>> listeners_;
  mutable std::mutex names_mutex_;
  // Guarded by names_mutex_. A named connection is known by its address while it is listed: it
  // leaves these maps as it leaves the list, before it can be freed.
  std::unordered_map<std::string, const rivo::DualConnection*> by_name_;
  std::unordered_map<const rivo::DualConnection*, std::string> name_of_;
};

}  // namespace vek::server
