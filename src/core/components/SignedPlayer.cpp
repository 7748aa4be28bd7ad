/*
 * Each accessor takes the player's mutex for one copy or one write, so combined changes (both
 * models cleared, the sync compare-and-store, the broadcast view) happen in one step. The copy
 * constructor takes the fixed fields directly and the guarded ones under the source's locks.
 */
#include "core/components/SignedPlayer.h"

#include <utility>

namespace vek::server::components {

SignedPlayer::SignedPlayer(std::uint32_t uid, std::string name, std::int64_t connect_time)
    : uid_(uid), name_(std::move(name)), connect_time_(connect_time), keep_alive_{connect_time, 0} {}

// The source's two mutexes are taken one after the other, never together; the copy gets
// default-constructed mutexes of its own.
SignedPlayer::SignedPlayer(const SignedPlayer& other)
    : uid_(other.uid_), name_(other.name_), connect_time_(other.connect_time_) {
  {
    std::lock_guard lock(other.mutex_);
    current_vehicle_ = other.current_vehicle_;
    spawned_vehicle_ = other.spawned_vehicle_;
    lobby_ = other.lobby_;
    last_sync_ = other.last_sync_;
    keep_alive_ = other.keep_alive_;
  }
  std::lock_guard lock(other.broadcast_mutex_);
  join_broadcast_sent_ = other.join_broadcast_sent_;
}

PlayerVehicle SignedPlayer::CurrentVehicle() const {
  std::lock_guard lock(mutex_);
  return current_vehicle_;
}

void SignedPlayer::SetCurrentVehicle(const PlayerVehicle& vehicle) {
  std::lock_guard lock(mutex_);
  current_vehicle_ = vehicle;
}

PlayerVehicle SignedPlayer::SpawnedVehicle() const {
  std::lock_guard lock(mutex_);
  return spawned_vehicle_;
}

void SignedPlayer::SetSpawnedVehicle(const PlayerVehicle& vehicle) {
  std::lock_guard lock(mutex_);
  spawned_vehicle_ = vehicle;
}

void SignedPlayer::ClearVehicleModels() {
  std::lock_guard lock(mutex_);
  current_vehicle_.model_hash = 0;
  spawned_vehicle_.model_hash = 0;
}

std::shared_ptr<LobbyHandle> SignedPlayer::CurrentLobby() const {
  std::lock_guard lock(mutex_);
  return lobby_;
}

void SignedPlayer::SetCurrentLobby(std::shared_ptr<LobbyHandle> lobby) {
  // previous is declared before the lock, so it is destroyed after the lock is released: dropping
  // the last reference to the old lobby happens outside the player's mutex.
  std::shared_ptr<LobbyHandle> previous;
  std::lock_guard lock(mutex_);
  previous = std::exchange(lobby_, std::move(lobby));
}

PlayerSync SignedPlayer::LastSync() const {
  std::lock_guard lock(mutex_);
  return last_sync_;
}

bool SignedPlayer::StoreSyncIfNewer(std::uint64_t timestamp, const SyncState& state) {
  std::lock_guard lock(mutex_);
  // Equal timestamps are refused too, and with the initial 0 a timestamp of 0 is never stored:
  // with 5 stored, 5 is refused and 6 accepted.
  if (timestamp <= last_sync_.timestamp) return false;
  last_sync_.timestamp = timestamp;
  last_sync_.state = state;
  return true;
}

void SignedPlayer::ReadForBroadcast(BroadcastView& view) const {
  std::lock_guard lock(mutex_);
  view.model_hash = current_vehicle_.model_hash;
  view.lobby = lobby_;
  view.state = last_sync_.state;
}

KeepAliveState SignedPlayer::KeepAlive() const {
  std::lock_guard lock(mutex_);
  return keep_alive_;
}

}  // namespace vek::server::components
