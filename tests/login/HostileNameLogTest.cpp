// A player name, chat line or race id holding control characters never starts a line of
// its own in the log, nor puts a raw control byte into it, whichever road logs it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "core/LogText.h"
#include "login/SignInServer.h"
#include "support/HostileLogText.h"
#include "support/OwnArrival.h"
#include "testclient/SignIn.h"
#include "wire/PacketHeader.h"
#include "wire/packets/chat.h"
#include "wire/packets/players.h"
#include "wire/packets/racing.h"

namespace vek::test {
namespace {
namespace hostile_name_log_test {

struct Road {
  std::string name;
  // The log line the road writes, as far as it goes before or after the hostile text (escaped).
  std::function<std::string(const std::string& escaped)> logs;
  std::function<void(testclient::TestClient&, const std::string& hostile)> take;
};

class HostileName : public ::testing::TestWithParam<std::tuple<Road, HostileLogText>> {};

TEST_P(HostileName, NeverForgesALogLine) {
  const auto& [road, hostile] = GetParam();
  SignInServer server([](server::CoreServerConfig& config, SignInServer&) { config.auth.enabled = false; });
  auto witness = server.Connect();
  testclient::SignIn(*witness, "witness");
  auto client = server.Connect();
  const testclient::SignedIn signed_in = testclient::SignIn(*client, hostile.text);
  // The handshake's answer leaves before the player is announced; a client gone before that is
  // never announced, so the road is taken once the player is in.
  ASSERT_TRUE(AwaitOwnArrival(*client, signed_in.id)) << server.Log();
  road.take(*client, hostile.text);
  ASSERT_TRUE(server.WaitForLogLine(road.logs(server::EscapeLogText(hostile.text)))) << server.Log();

  const std::string log = server.Log();
  EXPECT_FALSE(HasForgedLine(log)) << log;
  EXPECT_FALSE(HasRawControlByte(log)) << log;
}

// A chat packet cut after its header: its body fails to decode.
std::vector<std::uint8_t> ChatHeaderOnly() {
  auto bytes = SerializePacket(packets::chat::ChatMessage{"x"});
  bytes.resize(kPacketHeaderSize);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    EachRoad, HostileName,
    ::testing::Combine(
        ::testing::Values(
            Road{"Handshake", [](const std::string& e) { return "Player '" + e + "' requests handshake"; },
                 [](testclient::TestClient&, const std::string&) {}},
            Road{"LeftTheGame", [](const std::string& e) { return "Player '" + e + "'["; },
                 [](testclient::TestClient& c, const std::string&) { c.Close(); }},
            Road{"Chat", [](const std::string& e) { return "] chat " + e; },
                 [](testclient::TestClient& c, const std::string& hostile) {
                   c.Send(packets::chat::ChatMessage{"chat " + hostile});
                 }},
            Road{"UnknownRace", [](const std::string& e) { return "Disconnected player '" + e; },
                 [](testclient::TestClient& c, const std::string& hostile) {
                   c.Send(packets::racing::LobbyRequest{
                       "r" + hostile.substr(0, packets::racing::kMaxRaceIdLength - 1)});
                 }},
            Road{"Exception", [](const std::string&) { return "disconnected due to an exception"; },
                 [](testclient::TestClient& c, const std::string&) { c.SendFrame(ChatHeaderOnly()); }}),
        ::testing::ValuesIn(HostileLogTexts())),
    [](const auto& info) { return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name; });

}  // namespace hostile_name_log_test
}  // namespace
}  // namespace vek::test
