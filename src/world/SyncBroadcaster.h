#pragma once
// Sends every player with a spawned vehicle the last kept states of the other spawned players, as
// MultisyncBroadcast datagrams, `syncPacketsPerSecond` passes a second on a fixed schedule of the
// server's clock. Slow and distant vehicles go out only every 2nd to 16th pass; a player in a lobby
// sees only that lobby's players.
//
// This is the server's hot path: each pass copies the connection list under its lock and sends
// nothing under it, reads each player's state once as one consistent copy, and reuses its buffers,
// so that the steady state allocates nothing per entry or datagram. The datagrams of a pass leave
// in batches from the broadcaster's own thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <spdlog/logger.h>

#include "core/Clock.h"
#include "core/ServiceThread.h"
#include "core/components/SignedPlayer.h"
#include "core/config/SyncConfig.h"
#include "wire/Packet.h"
#include "wire/Quorvex.h"
#include "wire/packets/sync.h"
#include "wire/rivo/DatagramBatch.h"

namespace rivo {
class DatagramClient;
class DualConnection;
}  // namespace rivo

namespace vek::server {

class NetworkService;

class SyncBroadcaster {
 public:
  // Starts the broadcast thread; its first pass runs at once. A rate below 1 counts as 1.
  SyncBroadcaster(const SyncConfig& sync, std::shared_ptr<NetworkService> network,
                  std::shared_ptr<const Clock> clock = SystemClock::Shared(),
                  std::shared_ptr<spdlog::logger> logger = nullptr);
  // Stops and joins the thread.
  ~SyncBroadcaster();
  SyncBroadcaster(const SyncBroadcaster&) = delete;
  SyncBroadcaster& operator=(const SyncBroadcaster&) = delete;

  // Passes completed and datagrams the socket took, since construction.
  std::uint64_t PassesDone() const { return passes_done_.load(std::memory_order_acquire); }
  std::uint64_t DatagramsSent() const { return datagrams_sent_.load(std::memory_order_acquire); }

 private:
  // One spawned player of the pass.
  struct Member {
    std::shared_ptr<rivo::DatagramClient> client;
    std::uint32_t uid = 0;
    components::BroadcastView view;
  };

  void BroadcastPass();
  void CollectMembers();
  void SendTo(const Member& recipient);
  // Sends the entries gathered for the recipient under `order` and empties the list.
  void Emit(const Member& recipient, std::uint64_t order);

  const std::shared_ptr<NetworkService> network_;
  const std::int32_t packets_per_second_;

  // Broadcast thread only.
  std::int32_t pass_ = 0;
  std::uint64_t order_ = 1;
  std::vector<std::shared_ptr<rivo::DualConnection>> snapshot_;
  std::vector<Member> members_;
  Packet<packets::sync::MultisyncBroadcast> packet_;
  quorvex::write_stream datagram_;
  rivo::DatagramBatch batch_;

  std::atomic<std::uint64_t> passes_done_{0};
  std::atomic<std::uint64_t> datagrams_sent_{0};
  // Last member: the thread stops before what its passes use goes.
  ServiceThread thread_;
};

}  // namespace vek::server
