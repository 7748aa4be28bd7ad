#include "world/SyncBroadcaster.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "core/NetworkService.h"
#include "wire/rivo/DatagramClient.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/TransportLimits.h"
#include "world/SyncSendDivisor.h"

namespace vek::server {

namespace {

using packets::sync::kMaxMultisyncEntries;
using packets::sync::MultisyncEntry;

// The datagram's length word counts itself, the header, `order`, the entry count and the entries.
constexpr std::uint32_t DatagramLength(std::size_t entries) {
  return static_cast<std::uint32_t>(rivo::kFrameLengthSize + kPacketHeaderSize + sizeof(std::uint64_t) +
                                    sizeof(std::uint32_t) + entries * quorvex::fixed_size<MultisyncEntry>());
}

}  // namespace

std::size_t SyncSenderHelpers() {
  // A container or an owner's taskset may allow fewer cores than the machine has.
  std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = std::max(1, CPU_COUNT(&allowed));
  return std::min(kMaxSyncSenderHelpers, cores - 1);
}

SyncBroadcaster::SyncBroadcaster(const SyncConfig& sync, std::shared_ptr<NetworkService> network,
                                 std::shared_ptr<const Clock> clock, std::shared_ptr<spdlog::logger> logger)
    : network_(std::move(network)),
      packets_per_second_(std::max<std::int32_t>(1, sync.syncPacketsPerSecond)),
      pool_(SyncSenderHelpers(), "vek::server::SyncBroadcaster", logger),
      thread_("vek::server::SyncBroadcaster", std::move(clock), std::move(logger)) {
  for (std::size_t i = 0; i < pool_.Senders(); ++i) {
    auto& sender = senders_.emplace_back(std::make_unique<Sender>());
    sender->packet.body.players.reserve(kMaxMultisyncEntries);
  }
  thread_.Every(
      std::chrono::nanoseconds(std::chrono::seconds(1)) / packets_per_second_,
      [this](const Clock&) { BroadcastPass(); }, "Broadcast pass", ServiceThread::Pace::OnSchedule);
}

SyncBroadcaster::~SyncBroadcaster() {
  Stop();
}

void SyncBroadcaster::Stop() {
  // The pass in progress still needs its senders.
  thread_.Stop();
  pool_.Stop();
}

void SyncBroadcaster::BroadcastPass() {
  // A pass that failed part-way left its lists as they were.
  members_.clear();
  snapshot_.clear();
  CollectMembers();
  next_recipient_.store(0, std::memory_order_relaxed);
  pool_.RunOnAll([this](std::size_t sender) { SendShare(*senders_[sender]); });
  pass_ = (pass_ + 1) % packets_per_second_;
  // What the pass held goes now: a connection that ended is not kept alive until the next pass.
  members_.clear();
  snapshot_.clear();
  std::uint64_t sent = 0;
  for (const auto& sender : senders_) sent += sender->batch.Sent();
  datagrams_sent_.store(sent, std::memory_order_release);
  passes_done_.fetch_add(1, std::memory_order_acq_rel);
}

void SyncBroadcaster::CollectMembers() {
  network_->Registry().SnapshotInto(snapshot_);
  for (const auto& connection : snapshot_) {
    std::shared_ptr<rivo::DatagramClient> client = connection->GetDatagramClient();
    if (!client) continue;
    const auto player = connection->FindComponent<components::SignedPlayer>();
    if (!player) continue;
    Member& member = members_.emplace_back();
    player->ReadForBroadcast(member.view);
    if (member.view.model_hash == 0) {
      members_.pop_back();
      continue;
    }
    member.client = std::move(client);
    member.uid = player->Uid();
    member.slow = IsSlow(member.view.state);
  }
}

void SyncBroadcaster::SendShare(Sender& sender) {
  // A sender that failed part-way left its lists and batch as they were.
  sender.packet.body.players.clear();
  sender.picks.clear();
  sender.batch.Clear();
  for (;;) {
    const std::size_t next = next_recipient_.fetch_add(1, std::memory_order_relaxed);
    if (next >= members_.size()) break;
    SendTo(sender, members_[next]);
    // Out at once: a recipient does not wait while this sender builds the datagrams of others.
    sender.batch.Flush();
  }
}

void SyncBroadcaster::SendTo(Sender& sender, const Member& recipient) {
  auto& picks = sender.picks;
  picks.clear();
  for (std::size_t i = 0; i < members_.size(); ++i) {
    const Member& other = members_[i];
    if (&other == &recipient) continue;
    const bool same_lobby = other.view.lobby == recipient.view.lobby;
    if (recipient.view.lobby && !same_lobby) continue;
    // The divisor is a power of two.
    const std::uint32_t divisor = SyncSendDivisor(recipient.view.state, other.view.state, other.slow);
    if ((static_cast<std::uint32_t>(pass_) & (divisor - 1)) != 0) continue;
    picks.push_back(Pick{static_cast<std::uint32_t>(i), !same_lobby});
  }
  // One value per datagram of ten, one more after a full last datagram: the same run as taking a
  // value at the start and after every full datagram.
  std::uint64_t order = order_.fetch_add(1 + picks.size() / kMaxMultisyncEntries, std::memory_order_relaxed);
  auto& entries = sender.packet.body.players;
  for (const Pick& pick : picks) {
    const Member& other = members_[pick.member];
    // Filled in place: a whole entry built aside and copied in costs more than the rest of the loop.
    MultisyncEntry& entry = entries.emplace_back();
    entry.uid = other.uid;
    entry.state = other.view.state;
    if (pick.other_lobby) entry.state.flags |= kSyncFlagOtherLobby;
    if (entries.size() == kMaxMultisyncEntries) Emit(sender, recipient, order++);
  }
  if (!entries.empty()) Emit(sender, recipient, order);
}

void SyncBroadcaster::Emit(Sender& sender, const Member& recipient, std::uint64_t order) {
  auto& packet = sender.packet;
  auto& entries = packet.body.players;
  packet.body.order = order;
  sender.datagram.clear();
  sender.datagram.put_le(DatagramLength(entries.size()));
  sender.datagram.write(packet.header);
  sender.datagram.write(packet.body);
  sender.batch.Add(*recipient.client, sender.datagram.bytes());
  entries.clear();
}

}  // namespace vek::server
