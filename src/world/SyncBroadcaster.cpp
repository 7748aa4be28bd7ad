#include "world/SyncBroadcaster.h"

#include <algorithm>
#include <chrono>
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

SyncBroadcaster::SyncBroadcaster(const SyncConfig& sync, std::shared_ptr<NetworkService> network,
                                 std::shared_ptr<const Clock> clock, std::shared_ptr<spdlog::logger> logger)
    : network_(std::move(network)),
      packets_per_second_(std::max<std::int32_t>(1, sync.syncPacketsPerSecond)),
      thread_("vek::server::SyncBroadcaster", std::move(clock), std::move(logger)) {
  packet_.body.players.reserve(kMaxMultisyncEntries);
  thread_.Every(std::chrono::nanoseconds(std::chrono::seconds(1)) / packets_per_second_,
                [this](const Clock&) { BroadcastPass(); }, "Broadcast pass", ServiceThread::Pace::OnSchedule);
}

SyncBroadcaster::~SyncBroadcaster() {
  thread_.Stop();
}

void SyncBroadcaster::BroadcastPass() {
  // A pass that failed part-way left its lists as they were.
  packet_.body.players.clear();
  members_.clear();
  snapshot_.clear();
  CollectMembers();
  for (const Member& recipient : members_) SendTo(recipient);
  batch_.Flush();
  pass_ = (pass_ + 1) % packets_per_second_;
  // What the pass held goes now: a connection that ended is not kept alive until the next pass.
  members_.clear();
  snapshot_.clear();
  datagrams_sent_.store(batch_.Sent(), std::memory_order_release);
  passes_done_.fetch_add(1, std::memory_order_acq_rel);
}

void SyncBroadcaster::CollectMembers() {
  network_->Registry().ForEach(
      [this](rivo::DualConnection& connection) { snapshot_.push_back(connection.shared_from_this()); });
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
  }
}

void SyncBroadcaster::SendTo(const Member& recipient) {
  std::uint64_t order = order_++;
  auto& entries = packet_.body.players;
  for (const Member& other : members_) {
    if (&other == &recipient) continue;
    const bool same_lobby = other.view.lobby == recipient.view.lobby;
    if (recipient.view.lobby && !same_lobby) continue;
    const std::uint32_t divisor = SyncSendDivisor(recipient.view.state, other.view.state);
    if (static_cast<std::uint32_t>(pass_) % divisor != 0) continue;
    MultisyncEntry& entry = entries.emplace_back(MultisyncEntry{other.uid, other.view.state});
    if (!same_lobby) entry.state.flags |= kSyncFlagOtherLobby;
    if (entries.size() == kMaxMultisyncEntries) {
      Emit(recipient, order);
      order = order_++;
    }
  }
  if (!entries.empty()) Emit(recipient, order);
}

void SyncBroadcaster::Emit(const Member& recipient, std::uint64_t order) {
  auto& entries = packet_.body.players;
  packet_.body.order = order;
  datagram_.clear();
  datagram_.put_le(DatagramLength(entries.size()));
  datagram_.write(packet_.header);
  datagram_.write(packet_.body);
  batch_.Add(*recipient.client, datagram_.bytes());
  entries.clear();
}

}  // namespace vek::server
