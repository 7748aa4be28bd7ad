// The fields of a signed-in player that other threads read: never seen half-written.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/NetworkService.h"
#include "core/components/SignedPlayer.h"
#include "racing/GameLobby.h"

namespace vek::test {
namespace {
namespace signed_player_test {

using server::GameLobby;
using server::components::PlayerVehicle;
using server::components::SignedPlayer;

SyncState StateMarked(std::uint64_t mark) {
  SyncState state;
  state.opaque_0.fill(static_cast<std::uint8_t>(mark));
  state.opaque_32.fill(static_cast<std::uint8_t>(mark));
  state.position = {float(mark), float(mark), float(mark)};
  state.flags = static_cast<std::uint32_t>(mark);
  return state;
}

bool Whole(std::uint64_t timestamp, const SyncState& state) {
  const SyncState expected = StateMarked(timestamp);
  return state.opaque_0 == expected.opaque_0 && state.opaque_32 == expected.opaque_32 &&
         state.position == expected.position && state.flags == expected.flags;
}

TEST(SignedPlayer, StartsAsSignInMakesIt) {
  const SignedPlayer player(4, "racer", 1234);
  EXPECT_EQ(player.Uid(), 4u);
  EXPECT_EQ(player.Name(), "racer");
  EXPECT_EQ(player.ConnectTime(), 1234);
  EXPECT_EQ(player.KeepAlive().last_time, 1234);
  EXPECT_EQ(player.KeepAlive().early_count, 0u);
  EXPECT_EQ(player.CurrentVehicle().model_hash, 0u);
  EXPECT_EQ(player.SpawnedVehicle().model_hash, 0u);
  EXPECT_EQ(player.CurrentLobby(), nullptr);
  EXPECT_EQ(player.LastSync().timestamp, 0u);
}

TEST(SignedPlayer, OnlyANewerTimestampReplacesTheSyncState) {
  SignedPlayer player(1, "racer", 0);
  EXPECT_TRUE(player.StoreSyncIfNewer(10, StateMarked(10)));
  EXPECT_FALSE(player.StoreSyncIfNewer(10, StateMarked(11)));
  EXPECT_FALSE(player.StoreSyncIfNewer(9, StateMarked(9)));
  EXPECT_TRUE(Whole(10, player.LastSync().state));
  // Compared unsigned: the largest timestamp is newer than any other.
  EXPECT_TRUE(player.StoreSyncIfNewer(~std::uint64_t{0}, StateMarked(0xFF)));
}

TEST(SignedPlayer, ReadersNeverSeeAHalfWrittenState) {
  SignedPlayer player(1, "racer", 0);
  const auto network = std::make_shared<server::NetworkService>();
  const auto lobby_a =
      std::make_shared<GameLobby>(1, "race_a", nullptr, network, server::SystemClock::Shared());
  const auto lobby_b =
      std::make_shared<GameLobby>(2, "race_b", nullptr, network, server::SystemClock::Shared());
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};

  std::thread writer([&] {
    for (std::uint64_t t = 1; t <= 20000; ++t) {
      player.StoreSyncIfNewer(t, StateMarked(t));
      player.SetCurrentLobby(t % 2 ? lobby_a : lobby_b);
      PlayerVehicle vehicle;
      vehicle.model_hash = static_cast<std::uint32_t>(t);
      vehicle.customization.preset = static_cast<std::uint32_t>(t);
      player.SetCurrentVehicle(vehicle);
    }
    done = true;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!done) {
        const auto sync = player.LastSync();
        if (sync.timestamp != 0 && !Whole(sync.timestamp, sync.state)) ++torn;
        const auto vehicle = player.CurrentVehicle();
        if (vehicle.model_hash != vehicle.customization.preset) ++torn;
        const auto lobby = player.CurrentLobby();
        if (lobby && lobby != lobby_a && lobby != lobby_b) ++torn;
      }
    });
  }
  writer.join();
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(player.LastSync().timestamp, 20000u);
}

}  // namespace signed_player_test
}  // namespace
}  // namespace vek::test
