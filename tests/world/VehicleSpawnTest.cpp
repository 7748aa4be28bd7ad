// Spawning and despawning a vehicle over TCP: the refusals with their texts, the accepted spawn as
// every connection sees it, the administrator's forced vehicle, and the despawn echo.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/components/SignedPlayer.h"
#include "core/components/SpawnOverrideComponent.h"
#include "support/WaitFor.h"
#include "wire/packets/carsync.h"
#include "wire/packets/control.h"
#include "wire/packets/core.h"
#include "wire/rivo/DualConnection.h"
#include "world/VehicleTestServer.h"

namespace vek::test {
namespace {
namespace vehicle_spawn_test {

using packets::carsync::PlayerDespawned;
using packets::carsync::PlayerSpawned;

// The not-a-number case expects this to be refused with the same out-of-bounds warning as a value
// past the bound, printed as abs(nan) > 1.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Encodes the JSON as BSON with nlohmann and carries those bytes in a counted string, the form the
// spawn's attribute record takes.
quorvex::counted_string Bson(const nlohmann::json& document) {
  const std::vector<std::uint8_t> bytes = nlohmann::json::to_bson(document);
  return quorvex::counted_string(std::string(bytes.begin(), bytes.end()));
}

// The reference spawn each case starts from, which the accepted-spawn test shows passing every
// check: steering and induction sit at exactly 1 in absolute value, so the bound of 1 is
// inclusive, and the record holds mass 2 and speed 1.
PlayerSpawned Spawn(std::uint32_t model) {
  PlayerSpawned spawn;
  spawn.car_model = model;
  spawn.car_tuning.visual_parts[0] = 7;
  spawn.car_tuning.visual_parts[5] = 0xABCD;
  spawn.car_tuning.tuning.steering = 1.0f;
  spawn.car_tuning.tuning.induction = -1.0f;
  spawn.attrib_fingerprint = Bson({{"mass", 2}, {"speed", 1}});
  return spawn;
}

// The spawning client reads its own copy of the spawn, or the refusal, first.
void ExpectObserverSeesOnly(testclient::TestClient& observer, std::uint32_t spawner) {
  // Reads the observer's next packet as a spawn and checks it came from spawner, so any
  // announcement of the refused spawn, queued earlier, would be caught here.
  const auto packet = observer.Expect<PlayerSpawned>();
  EXPECT_EQ(packet.header.connection_id, spawner);
}

// One refusal: the change made to the reference spawn, the lines the log must contain (each
// checked alone, not in order), and the reason the client must get.
struct RefusalCase {
  const char* name;
  std::function<void(PlayerSpawned&)> change;
  std::vector<std::string> log_lines;
  std::string reason;
};
// Lets gtest name a case by its name in failure output instead of dumping its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

// Each case builds its own server inside the test body, so nothing carries over between cases.
class SpawnRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(SpawnRefusal, DisconnectsWithTheReasonAndAnnouncesNothing) {
  const RefusalCase& c = GetParam();
  // Attribute checks are on, so a missing or differing record is refused; the checks-off test
  // below shows the record ignored otherwise.
  VehicleTestServer server({.verify_attributes = true});
  auto spawner = server.Connect("Speedy");
  auto observer = server.Connect("Watcher");

  // Starting from the accepted spawn means the case's change is the only thing that can cause the
  // refusal.
  PlayerSpawned spawn = Spawn(kModelA);
  c.change(spawn);
  spawner.tcp->Send(spawn);

  // The refusal reaches the spawner as a disconnect notice carrying the reason, and then the
  // connection is closed.
  EXPECT_EQ(spawner.tcp->Expect<packets::core::NotifyDisconnect>().body.reason, c.reason);
  EXPECT_TRUE(spawner.tcp->WaitClosed());
  for (const std::string& line : c.log_lines) EXPECT_TRUE(server.Log().Contains(line)) << line;
  // Both hashes still 0 show the refused spawn was recorded as neither the current nor the spawned
  // vehicle.
  EXPECT_EQ(spawner.player->CurrentVehicle().model_hash, 0u);
  EXPECT_EQ(spawner.player->SpawnedVehicle().model_hash, 0u);

  // Nothing was announced: the observer's first packet is its own spawn.
  observer.tcp->Send(Spawn(kModelB));
  // observer.id is the observer's own connection id, which the echo of its own spawn carries.
  ExpectObserverSeesOnly(*observer.tcp, observer.id);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpawnRefusal,
    ::testing::Values(
        RefusalCase{
            "unknown model",
            [](PlayerSpawned& s) { s.car_model = 0x9999; },
            {"[info] Disconnected player 'Speedy': Invalid vehicle '<0x009999>': Model not recognized"},
            "Model not recognized"},
        RefusalCase{
            "attribute record missing",
            [](PlayerSpawned& s) { s.attrib_fingerprint.reset(); },
            {"[info] Disconnected player 'Speedy': Invalid vehicle 'car_a': Fingerprint not provided"},
            "Fingerprint not provided"},
        RefusalCase{
            "attribute warnings",
            [](PlayerSpawned& s) {
              // Against mass 2 and speed 1 this yields two warnings: mass differs (2 against 3)
              // and speed is missing.
              s.attrib_fingerprint = Bson({{"mass", 3}});
            },
            {"[warning] Player 'Speedy' has 2 vehicle verification warnings for vehicle model 'car_a':",
             "[warning] [VehicleVerificationError/Speedy/car_a] Key 'VehicleRecord.mass' is different: "
             "orig=2 remote=3",
             "[warning] [VehicleVerificationError/Speedy/car_a] Key 'VehicleRecord.speed' missing in "
             "remote copy",
             "[info] Disconnected player 'Speedy': Invalid vehicle 'car_a': 2 attribute changes detected"},
            "Invalid vehicle: please delete VLT mods"},
        RefusalCase{
            "attribute warnings come before tuning values",
            [](PlayerSpawned& s) {
              // Mass matches, so only the missing speed counts; nos at 5 is also out of bounds,
              // yet the refusal cites 1 attribute change, so the attribute check decides first.
              s.attrib_fingerprint = Bson({{"mass", 2}});
              s.car_tuning.tuning.nos = 5;
            },
            {"[info] Disconnected player 'Speedy': Invalid vehicle 'car_a': 1 attribute changes detected"},
            "Invalid vehicle: please delete VLT mods"},
        RefusalCase{
            "two tuning values out of bounds, in block order",
            [](PlayerSpawned& s) {
              // Steering is logged before nos although set after it, as the warnings follow the
              // block's field order; two values out of bounds give the count 2.
              s.car_tuning.tuning.nos = -3;
              s.car_tuning.tuning.steering = 2;
            },
            {"[warning] Player 'Speedy' has 2 performance tuning verification warnings for vehicle model "
             "'car_a':",
             "[warning] [PerformanceTuningVerificationError/Speedy/car_a] Property 'steering' out of bounds: "
             "abs(2) > 1",
             "[warning] [PerformanceTuningVerificationError/Speedy/car_a] Property 'nos' out of bounds: "
             "abs(-3) > 1",
             "[info] Disconnected player 'Speedy': Invalid vehicle 'car_a': 2 abnormal performance tuning "
             "values detected"},
            "Invalid vehicle: please keep your performance tuning values sane"},
        RefusalCase{
            "a tuning value just past the bound",
            [](PlayerSpawned& s) { s.car_tuning.tuning.brakes = 1.0001f; },
            {"[warning] [PerformanceTuningVerificationError/Speedy/car_a] Property 'brakes' out of bounds: "
             "abs(1.0001) > 1"},
            "Invalid vehicle: please keep your performance tuning values sane"},
        RefusalCase{
            "a tuning value that is not a number",
            [](PlayerSpawned& s) { s.car_tuning.tuning.ride_height = kNaN; },
            {"[warning] [PerformanceTuningVerificationError/Speedy/car_a] Property 'ride_height' out of "
             "bounds: abs(nan) > 1",
             "[info] Disconnected player 'Speedy': Invalid vehicle 'car_a': 1 abnormal performance tuning "
             "values detected"},
            "Invalid vehicle: please keep your performance tuning values sane"},
        RefusalCase{"base part 0xFFFF",
                    [](PlayerSpawned& s) { s.car_tuning.visual_parts[0] = 0xFFFF; },
                    {"[info] Disconnected player 'Speedy': Invalid vehicle 'car_a': BASE part == 0xFFFF"},
                    "Invalid vehicle"}),
    [](const auto& info) {
      // gtest accepts only letters, digits and underscores in names, so each other character, such
      // as a space, becomes an underscore.
      std::string name = info.param.name;
      for (char& ch : name) {
        // The cast avoids passing a negative char to isalnum, which is undefined.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(VehicleSpawn, AcceptedSpawnIsAnnouncedToEveryConnectionWithTheSpawnersId) {
  VehicleTestServer server({.verify_attributes = true});
  auto spawner = server.Connect("Speedy");
  auto other = server.Connect("Watcher");
  auto unsigned_in = server.Connect("Later");
  PlayerSpawned spawn = Spawn(kModelA);
  // 0xFFFE shows the refusal is for 0xFFFF alone, not every high base part.
  spawn.car_tuning.visual_parts[0] = 0xFFFE;  // the one refused base part is 0xFFFF
  // A preset of 1 appears in the log as preset=true.
  spawn.car_tuning.preset = 1;
  // The career slot is sent but every receiver reads it as absent, so it is not relayed.
  spawn.career_slot_id = 42;
  spawner.tcp->Send(spawn);

  // The spawner gets its own spawn back too, with the same header and body as the others.
  for (auto* client : {&spawner, &other, &unsigned_in}) {
    const auto received = client->tcp->Receive();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->Type(), PlayerSpawned::packet_type);
    EXPECT_EQ(received->header.connection_id, spawner.id);
    EXPECT_EQ(received->header.magic, kPacketMagic);
    // 16 header bytes, 414 of body: the model, the block and two absent optionals.
    EXPECT_EQ(received->body.size(), 414u);
    const auto body = received->Decode<PlayerSpawned>();
    EXPECT_EQ(body.car_model, kModelA);
    // Compared byte for byte, so every tuning field and visual part is relayed unchanged.
    EXPECT_EQ(quorvex::to_bytes(body.car_tuning), quorvex::to_bytes(spawn.car_tuning));
    // The record is not relayed, which together with the absent slot keeps the body at 414 bytes.
    EXPECT_FALSE(body.attrib_fingerprint);
    EXPECT_FALSE(body.career_slot_id);
  }
  EXPECT_EQ(spawner.player->CurrentVehicle().model_hash, kModelA);
  EXPECT_EQ(spawner.player->SpawnedVehicle().model_hash, kModelA);
  EXPECT_TRUE(server.Log().Contains("[info] Player 'Speedy' spawned with vmodel car_a (preset=true)"));
  // Polled, since the telemetry post may land after the packets have been read.
  EXPECT_TRUE(WaitFor([&] {
    for (const auto& post : server.Telemetry().Posts()) {
      if (post.path == "/api/vek/v1/telemetry/game/server/player_spawned" &&
          nlohmann::json::parse(post.body) ==
              nlohmann::json{{"username", "Speedy"}, {"model_hash", kModelA}}) {
        return true;
      }
    }
    return false;
  }));
}

TEST(VehicleSpawn, WithAttributeChecksOffTheRecordIsIgnoredAndTheBodyMayEndAfterTheBlock) {
  VehicleTestServer server({.verify_attributes = false});
  auto spawner = server.Connect("Speedy");
  PlayerSpawned spawn = Spawn(kModelB);
  // The model and the block only: both optionals read as absent.
  quorvex::write_stream body;
  body.write(spawn.car_model);
  body.write(spawn.car_tuning);
  // Only the type is set; the other header fields keep PacketHeader's defaults.
  PacketHeader header;
  header.type = static_cast<std::uint32_t>(PlayerSpawned::packet_type);
  quorvex::write_stream packet;
  packet.write(header);
  packet.append(body.bytes().data(), body.size());
  // The frame goes out as raw bytes, so the body is exactly what was written above.
  spawner.tcp->SendFrame(packet.bytes());

  // Accepted and echoed without a record, because attribute checks are off.
  EXPECT_EQ(spawner.tcp->Expect<PlayerSpawned>().body.car_model, kModelB);
}

TEST(VehicleSpawn, ForcedVehicleIsWhatOthersSeeWhileTheSpawnedOneIsKept) {
  VehicleTestServer server;
  auto spawner = server.Connect("Speedy");
  auto other = server.Connect("Watcher");
  // The override forces model B and passes no tuning block, so the announcement carries the
  // server's default block.
  spawner.connection->AddComponent<server::components::SpawnOverrideComponent>(kModelB, std::nullopt);
  spawner.tcp->Send(Spawn(kModelA));

  // Others get a silent respawn into the forced model first, then the spawn announcement of that
  // model.
  const auto respawn = other.tcp->Expect<packets::control::PlayerSilentRespawn>();
  EXPECT_EQ(respawn.header.connection_id, spawner.id);
  EXPECT_EQ(respawn.body.model, kModelB);
  const auto announced = other.tcp->Expect<PlayerSpawned>();
  EXPECT_EQ(announced.body.car_model, kModelB);
  // The forced vehicle came without a block: it got the marked default one.
  EXPECT_EQ(announced.body.car_tuning.visual_parts[0], 0xBEEF);
  EXPECT_EQ(announced.body.car_tuning.visual_parts[1], 0xDEAD);
  // The current vehicle is the forced one while the spawned vehicle stays what the client sent.
  EXPECT_EQ(spawner.player->CurrentVehicle().model_hash, kModelB);
  EXPECT_EQ(spawner.player->SpawnedVehicle().model_hash, kModelA);
  // The log names the requested car_a, not the forced model, and preset=false since Spawn leaves
  // preset unset.
  EXPECT_TRUE(server.Log().Contains("[info] Player 'Speedy' spawned with vmodel car_a (preset=false)"));
}

TEST(VehicleSpawn, DespawnIsEchoedToEveryConnectionWhetherOrNotAVehicleWasSpawned) {
  VehicleTestServer server;
  auto spawner = server.Connect("Speedy");
  auto other = server.Connect("Watcher");
  spawner.tcp->Send(Spawn(kModelA));
  // Draining both spawn echoes makes the next packet each client reads the despawn.
  for (auto* client : {&spawner, &other}) client->tcp->Expect<PlayerSpawned>();

  // The second round despawns with no vehicle spawned and must still be echoed.
  for (int round = 0; round < 2; ++round) {
    // The client's header as sent, tag included; the server puts its own id in word 3.
    PacketHeader header;
    // A value checked on the way back, showing the header is echoed as the client sent it.
    header.magic = 0x01020304;
    header.type = static_cast<std::uint32_t>(PlayerDespawned::packet_type);
    // An id the server must replace with the spawner's own before echoing.
    header.connection_id = 999;
    quorvex::write_stream frame;
    frame.write(header);
    // The frame is a header only, with no body.
    spawner.tcp->SendFrame(frame.bytes());

    for (auto* client : {&spawner, &other}) {
      const auto received = client->tcp->Receive();
      ASSERT_TRUE(received);
      EXPECT_EQ(received->header.magic, 0x01020304u);
      EXPECT_EQ(received->Type(), PlayerDespawned::packet_type);
      EXPECT_EQ(received->header.connection_id, spawner.id);
      // The echo carries a one-byte body of 0 although the frame sent none.
      EXPECT_EQ(received->body, std::vector<std::uint8_t>{0});
    }
    // Despawning clears both model hashes, and does so again in the second round.
    EXPECT_EQ(spawner.player->CurrentVehicle().model_hash, 0u);
    EXPECT_EQ(spawner.player->SpawnedVehicle().model_hash, 0u);
    EXPECT_EQ(spawner.player->CurrentVehicle().customization.visual_parts[5], 0xABCD);  // the block stays
  }
  EXPECT_TRUE(server.Log().Contains("[info] Player 'Speedy' despawned"));
}

}  // namespace vehicle_spawn_test
}  // namespace
}  // namespace vek::test
