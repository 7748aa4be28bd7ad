// A vehicle change beyond the player's relay budget is dropped whole: the others hear nothing of it
// and the server keeps the vehicle they saw last, so the vehicle it relays states of and hands to
// the administrator's commands is the one everybody knows. The player is told, and so is the log.
// Vehicle changes and chat draw on one budget; the next second brings a new one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "chat/ChatService.h"
#include "chat/CommandService.h"
#include "core/CoreLimits.h"
#include "core/components/SignedPlayer.h"
#include "support/ManualClock.h"
#include "wire/packets/carsync.h"
#include "wire/packets/chat.h"
#include "wire/rivo/DualConnection.h"
#include "world/VehicleChanges.h"
#include "world/VehicleTestServer.h"

namespace vek::test {
namespace {
namespace vehicle_relay_budget_test {

using packets::carsync::PlayerDespawned;
using packets::carsync::PlayerSpawned;

constexpr std::string_view kMarker = " ! marker";
constexpr std::string_view kVehicleNotice =
    " ! You are changing vehicles too fast; the others still see the vehicle they saw last.";
constexpr std::string_view kChatNotice =
    " ! You are sending messages too fast; the ones over the limit were not delivered.";
constexpr std::string_view kHello = "hello";

enum class Over { SpawnOfB, Despawn, ChatLine };

struct OverCase {
  const char* name;
  Over over;
  std::string_view notice;
  std::string log_line;
  // The player's vehicle once the change is let through, a second later.
  std::uint32_t model_then;
};

void PrintTo(const OverCase& c, std::ostream* os) {
  *os << c.name;
}

// What a client saw up to the marker.
struct Seen {
  int spawns_of_a = 0;
  int spawns_of_b = 0;
  int despawns = 0;
  int hellos = 0;
  int notices = 0;
};

std::string ChatText(const testclient::ReceivedPacket& packet) {
  const auto end = std::find(packet.body.begin(), packet.body.end(), 0);
  return std::string(packet.body.begin(), end);
}

Seen ReadUntilMarker(testclient::TestClient& client, std::string_view notice) {
  Seen seen;
  for (;;) {
    const auto packet = client.Receive();
    if (!packet) {
      ADD_FAILURE() << "the marker did not come";
      return seen;
    }
    if (packet->Type() == PlayerSpawned::packet_type) {
      const auto model = packet->Decode<PlayerSpawned>().car_model;
      if (model == kModelA) ++seen.spawns_of_a;
      if (model == kModelB) ++seen.spawns_of_b;
    } else if (packet->Type() == PlayerDespawned::packet_type) {
      ++seen.despawns;
    } else if (packet->Type() == packets::chat::ChatMessage::packet_type) {
      const std::string text = ChatText(*packet);
      if (text == kMarker) return seen;
      if (text == kHello) ++seen.hellos;
      if (text == notice) ++seen.notices;
    }
  }
}

void SendOver(testclient::TestClient& client, Over over) {
  switch (over) {
    case Over::SpawnOfB:
      return SendVehicleChange(client, VehicleChange::Spawn, kModelB);
    case Over::Despawn:
      return SendVehicleChange(client, VehicleChange::Despawn, 0);
    case Over::ChatLine:
      return client.Send(packets::chat::ChatMessage{std::string(kHello)});
  }
}

class OverTheBudget : public ::testing::TestWithParam<OverCase> {
 protected:
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(0);
  VehicleTestServer server_{{.clock = clock_}};
};

TEST_P(OverTheBudget, IsDroppedAndTheVehicleTheOthersSawStands) {
  const OverCase& c = GetParam();
  auto spammer = server_.Connect("Speedy", false);
  auto watcher = server_.Connect("Watcher", false);
  // Handled on the spammer's strand after everything it sent before, and queued for both clients
  // after everything the server relayed of that. The command is the server's for its whole life:
  // it holds the watcher's connection weakly.
  server_.Chat().Commands()->Register(
      {server::CommandRow<>("marker", server::kEveryone, rivo::RunsOn::Strand, {},
                            [watcher = std::weak_ptr(watcher.connection)](rivo::DualConnection& from) {
                              server::ChatService::SendChatMessage(from, 0, std::string(kMarker));
                              if (const auto reader = watcher.lock()) {
                                server::ChatService::SendChatMessage(*reader, 0, std::string(kMarker));
                              }
                            })});

  const int allowed = static_cast<int>(server::kVehicleChangesPerSecond);
  for (int i = 0; i < allowed; ++i) SendVehicleChange(*spammer.tcp, VehicleChange::Spawn, kModelA);
  SendOver(*spammer.tcp, c.over);
  spammer.tcp->Send(packets::chat::ChatMessage{"/marker"});

  const Seen dropped = ReadUntilMarker(*watcher.tcp, c.notice);
  EXPECT_EQ(dropped.spawns_of_a, allowed);
  EXPECT_EQ(dropped.spawns_of_b + dropped.despawns + dropped.hellos, 0);
  EXPECT_EQ(ReadUntilMarker(*spammer.tcp, c.notice).notices, 1);
  EXPECT_EQ(spammer.player->CurrentVehicle().model_hash, kModelA);
  EXPECT_EQ(spammer.player->SpawnedVehicle().model_hash, kModelA);
  EXPECT_TRUE(server_.Chat().Whole().WaitForLogLine(c.log_line));

  clock_->Advance(std::chrono::seconds(1));
  SendOver(*spammer.tcp, c.over);
  spammer.tcp->Send(packets::chat::ChatMessage{"/marker"});
  const Seen relayed = ReadUntilMarker(*watcher.tcp, c.notice);
  EXPECT_EQ(relayed.spawns_of_b + relayed.despawns + relayed.hellos, 1);
  EXPECT_EQ(spammer.player->CurrentVehicle().model_hash, c.model_then);
}

INSTANTIATE_TEST_SUITE_P(Changes, OverTheBudget,
                         ::testing::Values(OverCase{"Spawn", Over::SpawnOfB, kVehicleNotice,
                                                    "[warning] Vehicle relay: player 'Speedy'@", kModelB},
                                           OverCase{"Despawn", Over::Despawn, kVehicleNotice,
                                                    "[warning] Vehicle relay: player 'Speedy'@", 0},
                                           OverCase{"ChatLine", Over::ChatLine, kChatNotice,
                                                    "[warning] Chat relay: player 'Speedy'@", kModelA}),
                         [](const ::testing::TestParamInfo<OverCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace vehicle_relay_budget_test
}  // namespace
}  // namespace vek::test
