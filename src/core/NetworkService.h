#pragma once
// The list of client connections, in accept order: ids for new connections, lookups, broadcasts
// and the one way a connection is ended.
//
// Lock order: the list mutex may be held while a connection's send mutex is taken, never the
// other way round; no other lock is taken under the list mutex.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "wire/Packet.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

class NetworkService {
 public:
  static constexpr std::string_view component_name = "class vek::server::NetworkService";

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
  // others find nothing and return false.
  bool CloseConnection(std::uint32_t id);

  // Sends the packet, header as given, to every listed connection, signed in or not.
  template <PacketBody Body>
  void Broadcast(const Packet<Body>& packet) {
    BroadcastBytes(SerializePacket(packet));
  }
  void BroadcastBytes(const std::vector<std::uint8_t>& packet);

  // A copy of the list; it keeps its connections alive while it is held.
  std::vector<std::shared_ptr<rivo::DualConnection>> Connections() const;

  // The first listed connection for which predicate(rivo::DualConnection&) holds, or null. The
  // predicate runs under the list mutex: it must not call back into this service.
  template <class Predicate>
  std::shared_ptr<rivo::DualConnection> FindConnection(Predicate&& predicate) const {
    std::lock_guard lock(mutex_);
    for (const auto& connection : connections_) {
      if (predicate(*connection)) return connection;
    }
    return nullptr;
  }

 private:
  std::atomic<std::uint32_t> next_connection_id_{1};
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<rivo::DualConnection>> connections_;
};

}  // namespace vek::server
