#pragma once
// The component of a signed-in connection: a player counts as signed in exactly while its
// connection holds one.
//
// The id, the name and the connect time never change. Everything else is written on one thread
// and read on others (the sync broadcaster reads every player's state many times a second), so it
// sits behind the player's own small mutex and is read as a copy taken under it: a reader never
// sees half an update.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/components/LobbyHandle.h"
#include "wire/SyncState.h"
#include "wire/VehicleCustomization.h"

namespace vek::server::components {

// A vehicle as the player has it: its model hash (0 while none is spawned) and its block.
struct PlayerVehicle {
  std::uint32_t model_hash = 0;
  VehicleCustomization customization{};
};

// The newest vehicle state accepted from the player and the client timestamp it carried.
struct PlayerSync {
  std::uint64_t timestamp = 0;
  SyncState state{};
};

// What the sync broadcaster reads of a player each pass, copied in one step so that the model,
// the lobby and the state belong together.
struct BroadcastView {
  std::uint32_t model_hash = 0;
  std::shared_ptr<LobbyHandle> lobby;
  SyncState state{};
};

// Times are 100-ns ticks of the wall clock.
struct KeepAliveState {
  std::int64_t last_time = 0;
  // Consecutive ticks that came too soon after the one before.
  std::uint32_t early_count = 0;
};

class SignedPlayer {
 public:
  static constexpr std::string_view component_name = "class vek::server::components::SignedPlayer";

  // As sign-in makes it: no vehicle, no lobby, no sync state, and the last keep-alive at the
  // connect time.
  SignedPlayer(std::uint32_t uid, std::string name, std::int64_t connect_time);
  SignedPlayer(const SignedPlayer& other);
  SignedPlayer& operator=(const SignedPlayer&) = delete;

  std::uint32_t Uid() const { return uid_; }
  const std::string& Name() const { return name_; }
  std::int64_t ConnectTime() const { return connect_time_; }

  PlayerVehicle CurrentVehicle() const;
  void SetCurrentVehicle(const PlayerVehicle& vehicle);
  // The vehicle as the player last spawned it, from which a replaced current vehicle is restored.
  PlayerVehicle SpawnedVehicle() const;
  void SetSpawnedVehicle(const PlayerVehicle& vehicle);
  // Despawn: both model hashes become 0 in one step; the blocks stay.
  void ClearVehicleModels();

  std::shared_ptr<LobbyHandle> CurrentLobby() const;
  void SetCurrentLobby(std::shared_ptr<LobbyHandle> lobby);

  PlayerSync LastSync() const;
  // Stores the state when its timestamp is newer (unsigned) than the stored one; true when stored.
  bool StoreSyncIfNewer(std::uint64_t timestamp, const SyncState& state);

  // Fills view without allocating: the broadcaster reuses one per player.
  void ReadForBroadcast(BroadcastView& view) const;

  KeepAliveState KeepAlive() const;
  // Runs fn(KeepAliveState&) under the player's mutex, so that a read-and-update is one step.
  template <class Fn>
  void UpdateKeepAlive(Fn&& fn) {
    std::lock_guard lock(mutex_);
    fn(keep_alive_);
  }

  // Runs fn(bool& join_broadcast_sent) under the player's broadcast mutex, which the broadcasts of
  // the player's arrival and departure hold while they go out, so that the two never cross.
  template <class Fn>
  auto WithJoinBroadcast(Fn&& fn) {
    std::lock_guard lock(broadcast_mutex_);
    return fn(join_broadcast_sent_);
  }

 private:
  const std::uint32_t uid_;
  const std::string name_;
  const std::int64_t connect_time_;

  mutable std::mutex mutex_;
  // Guarded by mutex_.
  PlayerVehicle current_vehicle_;
  PlayerVehicle spawned_vehicle_;
  std::shared_ptr<LobbyHandle> lobby_;
  PlayerSync last_sync_;
  KeepAliveState keep_alive_;

  // Taken before the network service's list mutex, never under it; no other lock of the player's
  // is taken under it.
  mutable std::mutex broadcast_mutex_;
  // Guarded by broadcast_mutex_: whether the others were told that the player joined.
  bool join_broadcast_sent_ = false;
};

}  // namespace vek::server::components
