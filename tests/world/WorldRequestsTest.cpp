// World information, world triggers and the resource list as a client asks for them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>

#include "core/Sha256Hex.h"
#include "support/Bytes.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"
#include "wire/packets/resources.h"
#include "wire/packets/speedtraps.h"
#include "wire/packets/world.h"
#include "wire/packets/wtriggers.h"
#include "world/ResourceService.h"
#include "world/WorldTestServer.h"

namespace vek::test {
namespace {
namespace world_requests_test {

namespace fs = std::filesystem;

// A change made to a default world section, and the answer body the server must send for it,
// written as hex.
struct WorldInfoCase {
  const char* name;
  std::function<void(server::WorldConfig&)> change;
  const char* body;  // hex
};

class WorldInfo : public ::testing::TestWithParam<WorldInfoCase> {};

TEST_P(WorldInfo, IsAnsweredFromTheWorldSection) {
  server::CoreServerConfig config;
  // The change goes into the config that WorldTestServer takes its world section from.
  GetParam().change(config.world);
  WorldTestServer server(config);
  auto client = server.Connect("alice");
  client.tcp->Send(packets::world::WorldInfoRequest{}, client.id);

  const auto answer = client.tcp->Receive();
  ASSERT_TRUE(answer);
  // The header must carry type 18 and connection id 0, not the client's id.
  EXPECT_EQ(answer->header.type, 18u);
  EXPECT_EQ(answer->header.connection_id, 0u);
  // Compared as hex text, so a failure shows both bodies in readable form.
  EXPECT_EQ(ToHex(answer->body), ToHex(Hex(GetParam().body)));
  EXPECT_TRUE(server.Log().Contains("[info] 'alice'@" + std::to_string(client.id) + " requests world info"));
}

// Each case changes only the switches it names, and each test is named after its case.
INSTANTIATE_TEST_SUITE_P(
    Configurations, WorldInfo,
    ::testing::Values(WorldInfoCase{"Defaults", [](server::WorldConfig&) {},
                                    "00000000 0000803f 0000803f 0000803f 00 01 00 01 01"},
                      WorldInfoCase{"NoCopsButTraffic",
                                    [](server::WorldConfig& w) {
                                      w.copsEnabled = false;
                                      w.trafficEnabled = true;
                                    },
                                    "00000000 0000803f 0000803f 0000803f 01 00 00 01 01"},
                      WorldInfoCase{"RaceCollisionsOnly",
                                    [](server::WorldConfig& w) { w.enableFreeroamCollisions = false; },
                                    "00000000 0000803f 0000803f 0000803f 00 01 00 00 01"},
                      WorldInfoCase{"FreeroamCollisionsOnly",
                                    [](server::WorldConfig& w) { w.enableRaceCollisions = false; },
                                    "00000000 0000803f 0000803f 0000803f 00 01 00 01 00"},
                      WorldInfoCase{"FastGameDenseTrafficNoStabilizer",
                                    [](server::WorldConfig& w) {
                                      w.gameSpeed = 2.5f;
                                      w.trafficDensity = 0.5f;
                                      w.disableJumpStabilizer = true;
                                    },
                                    "00000000 00002040 00002040 0000003f 00 01 01 01 01"}),
    [](const auto& info) { return std::string(info.param.name); });

// memcpy reads a value at any offset without alignment concerns, in host byte order, the same
// order in which the expected trigger bytes below are built.
float FloatAt(const Bytes& bytes, std::size_t offset) {
  float value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

std::uint32_t WordAt(const Bytes& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

TEST(WorldTriggers, ListTheFiftySpeedTrapsInClientOrder) {
  WorldTestServer server;
  auto client = server.Connect("alice");
  client.tcp->Send(packets::wtriggers::WorldTriggersRequest{}, client.id);

  const auto answer = client.tcp->Receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->header.type, 23u);
  // 1004 bytes is a 4-byte count followed by 50 triggers of 20 bytes each: 4 + 50 × 20.
  ASSERT_EQ(answer->body.size(), 1004u);
  EXPECT_EQ(WordAt(answer->body, 0), 50u);
  // Trigger 0 exactly: its flag widened, its position, and the fixed 1.0.
  Bytes first = Hex("01000000");
  // Raw float bytes are appended in host order, matching how FloatAt reads them back.
  for (const float v : {1410.6326f, -2303.296f, 142.09288f, 1.0f}) {
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&v);
    first.insert(first.end(), raw, raw + sizeof v);
  }
  // Bytes 4 to 24 hold exactly the first trigger.
  EXPECT_EQ(ToHex(Bytes(answer->body.begin() + 4, answer->body.begin() + 24)), ToHex(first));
  std::size_t flagged = 0;
  for (std::size_t i = 0; i < 50; ++i) {
    // Within a trigger, offset 16 is the fifth word, the fixed 1.0, and offset 0 is the flag word.
    EXPECT_EQ(FloatAt(answer->body, 4 + i * 20 + 16), 1.0f) << i;
    // Adds up every trigger's flag word; the expected total over all 50 is 32.
    flagged += WordAt(answer->body, 4 + i * 20);
  }
  EXPECT_EQ(flagged, 32u);
  EXPECT_TRUE(
      server.Log().Contains("[info] 'alice'@" + std::to_string(client.id) + " requests world triggers"));
}

struct UnsignedCase {
  const char* name;
  Bytes packet;
};

class BeforeSignIn : public ::testing::TestWithParam<UnsignedCase> {};

// Connecting with no name opens a connection without signing in. The server ends it because the
// handler needs the SignedPlayer component, so the client sees the stream close with no answer.
TEST_P(BeforeSignIn, ARequestGetsNoAnswer) {
  WorldTestServer server;
  auto client = server.Connect(std::nullopt);
  client.tcp->SendFrame(GetParam().packet);
  // The stream ends without a frame before it.
  EXPECT_FALSE(client.tcp->Receive());
  const std::vector<std::string> expected{
      "Componentable: Component class vek::server::components::SignedPlayer not found"};
  // The ending error reaches the log on the server's own time, so it is polled. On failure, the
  // number of errors found is printed.
  EXPECT_TRUE(WaitFor([&] { return server.EndingErrors() == expected; })) << server.EndingErrors().size();
}

// The speed-trap hit carries arbitrary values. Each of these requests must be refused the same way
// before sign-in.
INSTANTIATE_TEST_SUITE_P(
    Requests, BeforeSignIn,
    ::testing::Values(
        UnsignedCase{"WorldInfo", SerializePacket(packets::world::WorldInfoRequest{})},
        UnsignedCase{"WorldTriggers", SerializePacket(packets::wtriggers::WorldTriggersRequest{})},
        UnsignedCase{"Resources", SerializePacket(packets::resources::ResourcesRequest{})},
        UnsignedCase{"SpeedtrapHit", SerializePacket(packets::speedtraps::STNotifySpeedtrapHit{0, 10.0f})}),
    [](const auto& info) { return std::string(info.param.name); });

// A length word in host order that counts only the text, then the text, then a zero the length
// leaves out. For example, "abc" gives 3, the three bytes and 0, 8 bytes in all.
Bytes CountedString(const std::string& text) {
  Bytes bytes(4);
  const auto size = static_cast<std::uint32_t>(text.size());
  std::memcpy(bytes.data(), &size, 4);
  bytes.insert(bytes.end(), text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// One file goes under game and one under scripts. The script ends in CRLF, and its expected key is
// the hash of the same text ending in LF.
TEST(ResourcesRequest, ListsEveryFileWithItsCategoryKeyAndPath) {
  TempFolder folder;
  const fs::path root = folder.path() / "resources";
  fs::create_directories(root / "game" / "cars");
  fs::create_directories(root / "scripts");
  std::ofstream(root / "game" / "cars" / "car.bin", std::ios::binary) << "vroom";
  std::ofstream(root / "scripts" / "hello.lua", std::ios::binary) << "print(1)\r\n";

  server::CoreServerConfig config;
  config.resources.resourcesRoot = root.string();
  WorldTestServer server(config);
  // Reloaded so that the list reflects the two files written above.
  server.Resources().ReloadResources();
  auto client = server.Connect("alice");
  client.tcp->Send(packets::resources::ResourcesRequest{}, client.id);

  const auto answer = client.tcp->Receive();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->header.type, 53u);
  EXPECT_EQ(answer->header.connection_id, 0u);
  // The body starts with the entry count, 2.
  Bytes expected = Hex("02000000");
  // Expected order: the script first, with type word 1, a key over its LF text and its full path;
  // then the car, with type word 0 and its path relative to game.
  for (const auto& [type, key, path] :
       {std::tuple{"01000000", Sha256Hex("print(1)\n"), (root / "scripts" / "hello.lua").string()},
        std::tuple{"00000000", Sha256Hex("vroom"), (fs::path("cars") / "car.bin").string()}}) {
    const Bytes t = Hex(type), k = CountedString(key), p = CountedString(path);
    expected.insert(expected.end(), t.begin(), t.end());
    expected.insert(expected.end(), k.begin(), k.end());
    expected.insert(expected.end(), p.begin(), p.end());
  }
  EXPECT_EQ(ToHex(answer->body), ToHex(expected));
  EXPECT_TRUE(
      server.Log().Contains("[info] 'alice'@" + std::to_string(client.id) + " requests server resources"));
}

}  // namespace world_requests_test
}  // namespace
}  // namespace vek::test
