#pragma once
// Sends every player with a spawned vehicle the last kept states of the other spawned players, as
// MultisyncBroadcast datagrams, `syncPacketsPerSecond` passes a second on a fixed schedule of the
// server's clock. Slow and distant vehicles go out only every 2nd to 16th pass; a player in a lobby
// sees only that lobby's players.
//
// This is the server's hot path: each pass copies the connection list under its lock and sends
// nothing under it, reads each player's state once as one consistent copy, and reuses its buffers,
// so that the steady state allocates nothing per entry or datagram. The recipients of a pass are
// shared out among several sender threads, each with its own batch (sendmmsg), so that no
// recipient waits behind the whole pass. A sender reserves a recipient's run of `order` values
// before its datagrams go out: each recipient's datagrams of a pass carry consecutive values, and
// values only grow from pass to pass, since a pass ends only when every sender is done.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <spdlog/fwd.h>

#include "core/Clock.h"
#include "core/ServiceThread.h"
#include "core/components/SignedPlayer.h"
#include "core/config/SyncConfig.h"
#include "wire/Packet.h"
#include "wire/Quorvex.h"
#include "wire/packets/sync.h"
#include "wire/rivo/DatagramBatch.h"
#include "world/SyncSenderPool.h"

namespace rivo {
class DatagramClient;
class DualConnection;
}  // namespace rivo

namespace vek::server {

class NetworkService;

// Most sender threads besides the pass's own: a pass of 400 players is some 16,000 datagrams,
// about 23 ms of sending for one thread; eight senders bring every recipient its datagrams within a
// tenth of the 50 ms period. The pass holds the cores that long; the I/O threads wait at most that.
inline constexpr std::size_t kMaxSyncSenderHelpers = 7;
// The helpers this process gets: one fewer than the cores it may run on, up to the most. More
// senders than cores would only take turns on them.
std::size_t SyncSenderHelpers();

class SyncBroadcaster {
 public:
  // Starts the broadcast thread; its first pass runs at once. A rate below 1 counts as 1.
  SyncBroadcaster(const SyncConfig& sync, std::shared_ptr<NetworkService> network,
                  std::shared_ptr<const Clock> clock, std::shared_ptr<spdlog::logger> logger = nullptr);
  // Stops and joins the thread.
  ~SyncBroadcaster();
  // As the destructor, the senders included; the server's stop calls it.
  void Stop();
  SyncBroadcaster(const SyncBroadcaster&) = delete;
  SyncBroadcaster& operator=(const SyncBroadcaster&) = delete;

  // Passes completed and datagrams the socket took, since construction (read between passes).
  std::uint64_t PassesDone() const { return passes_done_.load(std::memory_order_acquire); }
  std::uint64_t DatagramsSent() const { return datagrams_sent_.load(std::memory_order_acquire); }
  // The broadcast thread's waits for its next pass, begun so far: one that begins after the clock
  // moved on shows that every pass due by then has run.
  std::uint64_t WaitsBegun() const { return thread_.TimedWaitsBegun(); }

 private:
  // One spawned player of the pass.
  struct Member {
    std::shared_ptr<rivo::DatagramClient> client;
    std::uint32_t uid = 0;
    components::BroadcastView view;
    bool slow = false;
  };

  // One other player picked for a recipient: its place in members_, and whether it is in a lobby
  // the recipient is not in.
  struct Pick {
    std::uint32_t member = 0;
    bool other_lobby = false;
  };
  // What one sender thread reuses from pass to pass.
  struct Sender {
    std::vector<Pick> picks;
    Packet<packets::sync::MultisyncBroadcast> packet;
    quorvex::write_stream datagram;
    rivo::DatagramBatch batch;
  };

  void BroadcastPass();
  void CollectMembers();
  // Takes recipients one after another until none is left, and sends each its datagrams.
  void SendShare(Sender& sender);
  void SendTo(Sender& sender, const Member& recipient);
  // Sends the sender's entries to the recipient under `order` and empties the list.
  static void Emit(Sender& sender, const Member& recipient, std::uint64_t order);

  const std::shared_ptr<NetworkService> network_;
  const std::int32_t packets_per_second_;

  // Written by the broadcast thread between passes, read by the senders during one.
  std::int32_t pass_ = 0;
  std::vector<std::shared_ptr<rivo::DualConnection>> snapshot_;
  std::vector<Member> members_;
  std::vector<std::unique_ptr<Sender>> senders_;
  // The next recipient of members_ that no sender has taken yet, during a pass.
  std::atomic<std::size_t> next_recipient_{0};
  // The next `order` value; senders reserve a recipient's run of values from it.
  std::atomic<std::uint64_t> order_{1};

  std::atomic<std::uint64_t> passes_done_{0};
  std::atomic<std::uint64_t> datagrams_sent_{0};
  // Before the broadcast thread: the senders stop after it.
  SyncSenderPool pool_;
  // Last member: the thread stops before what its passes use goes.
  ServiceThread thread_;
};

}  // namespace vek::server
