// A player name (or race id, or chat line) holding a line feed never starts a line of its own in
// the log, whichever road logs it.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "login/SignInServer.h"
#include "testclient/SignIn.h"
#include "wire/PacketHeader.h"
#include "wire/packets/chat.h"
#include "wire/packets/players.h"
#include "wire/packets/racing.h"

namespace vek::test {
namespace {

constexpr const char* kForged = "FORGED";
const std::string kHostile = std::string("mal\n") + kForged + " line\\n";

struct Road {
  std::string name;
  // The log line the road writes, as far as it goes before the name.
  std::string logs;
  std::function<void(testclient::TestClient&)> take;
};

class HostileName : public ::testing::TestWithParam<Road> {};

TEST_P(HostileName, NeverForgesALogLine) {
  const Road& road = GetParam();
  SignInServer server([](server::CoreServerConfig& config, SignInServer&) { config.auth.enabled = false; });
  auto witness = server.Connect();
  testclient::SignIn(*witness, "witness");
  auto hostile = server.Connect();
  testclient::SignIn(*hostile, kHostile);
  road.take(*hostile);
  ASSERT_TRUE(server.WaitForLogLine(road.logs)) << server.Log();

  std::istringstream lines(server.Log());
  std::string line;
  while (std::getline(lines, line)) {
    EXPECT_NE(line.rfind(kForged, 0), 0u) << line;
  }
  // The typed backslash-n is logged doubled, never as an escaped line feed.
  EXPECT_EQ(server.Log().find(std::string(kForged) + " line\\n'"), std::string::npos);
}

// A chat packet cut after its header: its body fails to decode.
std::vector<std::uint8_t> ChatHeaderOnly() {
  auto bytes = SerializePacket(packets::chat::ChatMessage{"x"});
  bytes.resize(kPacketHeaderSize);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    EachRoad, HostileName,
    ::testing::Values(
        Road{"LeftTheGame", "] left the game", [](testclient::TestClient& c) { c.Close(); }},
        Road{"Chat", "[info] [mal\\n", [](testclient::TestClient& c) { c.Send(packets::chat::ChatMessage{kHostile}); }},
        Road{"UnknownRace", "Disconnected player 'mal\\n",
             [](testclient::TestClient& c) {
               c.Send(packets::racing::LobbyRequest{std::string("r\n") + kForged + " x"});
             }},
        Road{"Exception", "disconnected due to an exception",
             [](testclient::TestClient& c) { c.SendFrame(ChatHeaderOnly()); }}),
    [](const ::testing::TestParamInfo<Road>& info) { return info.param.name; });

}  // namespace
}  // namespace vek::test
