// Join and game announcements and the "broadcast" command of the whole server, heard by real
// loopback clients.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/AnnouncementService.h"
#include "chat/ChatService.h"
#include "core/Clock.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/RelayBudget.h"
#include "support/ChatTestServer.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/PlayerComponents.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"
#include "testclient/TestClient.h"
#include "wire/packets/chat.h"
#include "wire/packets/players.h"

namespace vek::test {
namespace {
namespace announcement_service_test {

using testclient::TestClient;

// Seconds between game announcements in the fixture's tests; NextPause moves the manual clock on
// by exactly this much, so each round releases one announcement.
constexpr std::int32_t kInterval = 30;

// The whole warning line the service logs for a pack it cannot read; tests match it in full, or as
// a prefix when the tail of the error comes from the JSON reader.
std::string PackWarning(const std::string& path, const std::string& error) {
  return "[warning] vek::AnnouncementService.LoadAnnouncementPack => Failed to load AnnouncementPack at path "
         "'" +
         path + "': " + error;
}

// Server lines arrive with sender id 0, so Server("[SERVER] Tick") is {0, "[SERVER] Tick"}.
ReceivedChat Server(const std::string& text) {
  return {0, text};
}

// The name in the next arrival the client hears of, passing over the arrivals of others before it.
std::string NextArrival(TestClient& client, const std::string& name) {
  // Each arrival of another name is read and dropped; no packet, or a packet of another type, ends
  // the search with a marker string, so a mismatch fails the EXPECT instead of waiting forever.
  for (;;) {
    const auto packet = client.Receive();
    if (!packet) return "<none>";
    if (packet->Type() != packets::players::PlayerJoined::packet_type) return "<another packet>";
    const std::string arrived = packet->Decode<packets::players::PlayerJoined>().name;
    if (arrived == name) return arrived;
  }
}

// The server's threads that wait on its clock while it is idle: the sync broadcast, the lobby
// update and the announcements (no time of day, purgatory or keep-alive is configured).
constexpr std::size_t kIdleSleepers = 3;

// The fixture keeps its pack files in a temporary folder and runs the server on a manual clock
// that starts at 0, so game announcements come only when a test advances it.
class Announcements : public ::testing::Test {
 protected:
  std::string WritePack(const std::string& name, const std::string& content) {
    const auto path = (folder_.path() / name).string();
    // Binary mode writes the content byte for byte; the stream is a temporary, so the file is
    // flushed and closed at the end of this statement, before the path is returned, and empty
    // content leaves an empty file.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Called once per test, before any Connect; the server takes the fixture's clock, so its waits
  // are under the test's control.
  void Start(server::AnnouncementsConfig config) {
    server_ = std::make_unique<ChatTestServer>(
        [&](server::CoreServerConfig& server_config, const std::filesystem::path&) {
          server_config.announcements = config;
        },
        clock_);
    // Kept so tests can broadcast or load packs on the running service directly.
    announcements_ = server_->Whole().Services().announcements;
    // The first announcement, sent at start, is out before any client connects.
    ASSERT_TRUE(WaitFor([&] { return clock_->Sleepers() == kIdleSleepers; }));
  }

  struct Client {
    std::unique_ptr<TestClient> tcp;
    std::shared_ptr<rivo::DualConnection> connection;
  };
  // A nullopt name connects a client without a name, as the guest clients below do.
  Client Connect(const std::optional<std::string>& name, const PlayerComponents& options = {}) {
    ChatTestServer::Client connected = server_->Connect(name, options);
    return {std::move(connected.tcp), server_->Connection(connected.id)};
  }

  // The next game announcement, once every thread waits out its pause.
  void NextPause() {
    // Waiting for all three sleepers first means the announcement thread is already in its pause
    // when the clock moves, so one advance of kInterval releases exactly one announcement.
    ASSERT_TRUE(WaitFor([&] { return clock_->Sleepers() == kIdleSleepers; }));
    clock_->Advance(std::chrono::seconds(kInterval));
  }

  // Members are destroyed in reverse order, so announcements_ and server_ go before the clock and
  // the folder they use.
  TempFolder folder_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(0);
  std::unique_ptr<ChatTestServer> server_;
  std::shared_ptr<server::AnnouncementService> announcements_;
};

// The watcher joins first, so the racer's greeting must come right after its own arrival, while
// the watcher is sent only the racer's arrival.
TEST_F(Announcements, AJoinAnnouncementGreetsTheNewPlayerRightAfterTheArrival) {
  server::AnnouncementsConfig config;
  config.joinAnnouncementPacks = {WritePack("join.json", R"({"announcements": ["Welcome to the track"]})")};
  config.gameAnnouncementIntervalSeconds = kInterval;
  Start(config);
  Client watcher = Connect("watcher");
  Client racer = Connect("racer");

  EXPECT_EQ(NextArrival(*racer.tcp, "racer"), "racer");
  EXPECT_EQ(ReadChat(*racer.tcp), Server("[SERVER] Welcome to the track"));
  // The others hear of the arrival only (after their own arrival and greeting).
  EXPECT_EQ(NextArrival(*watcher.tcp, "watcher"), "watcher");
  EXPECT_EQ(ReadChat(*watcher.tcp), Server("[SERVER] Welcome to the track"));
  EXPECT_EQ(NextArrival(*watcher.tcp, "racer"), "racer");
  // The broadcast works as a marker: had the watcher been sent the racer's greeting, ReadChat
  // would return that line instead of "next".
  announcements_->BroadcastAnnouncement("next");
  EXPECT_EQ(ReadChat(*watcher.tcp), Server("[SERVER] next"));
}

TEST_F(Announcements, WithoutJoinTextsNobodyIsGreeted) {
  server::AnnouncementsConfig config;
  // broadcastPrefix replaces the default "[SERVER]", and with no join packs the broadcast is the
  // first chat line the racer reads.
  config.broadcastPrefix = "[HQ]";
  config.gameAnnouncementIntervalSeconds = kInterval;
  Start(config);
  Client racer = Connect("racer");
  announcements_->BroadcastAnnouncement("only this");
  EXPECT_EQ(ReadChat(*racer.tcp), Server("[HQ] only this"));
}

TEST_F(Announcements, GameAnnouncementsComeOncePerInterval) {
  server::AnnouncementsConfig config;
  // The extra "other" field does not stop the pack from loading; only the announcements list is
  // used.
  config.gameAnnouncementPacks = {WritePack("game.json", R"({"announcements": ["Drive safe"], "other": 1})")};
  config.gameAnnouncementIntervalSeconds = kInterval;
  Start(config);
  // The first one went out at start, to nobody yet.
  Client a = Connect(std::nullopt);
  Client b = Connect("racer");
  // Three rounds check that each interval brings one line to each client, named or guest; a second
  // line in a round would be read in the next round instead of the expected one.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    NextPause();
    EXPECT_EQ(ReadChat(*a.tcp), Server("[SERVER] Drive safe"));
    EXPECT_EQ(ReadChat(*b.tcp), Server("[SERVER] Drive safe"));
  }
}

// The configuration file refuses such an interval, so the service is built here, on its own
// clock, over the chat of a whole server.
TEST(AnnouncementInterval, AnIntervalBelowOneSecondIsRaisedToOne) {
  TempFolder folder;
  const auto path = (folder.path() / "game.json").string();
  std::ofstream(path) << R"({"announcements": ["Tick"]})";
  ChatTestServer server;
  LogCapture log;
  const auto clock = std::make_shared<ManualClock>(0);
  server::AnnouncementsConfig config;
  config.gameAnnouncementPacks = {path};
  // With 0 the constructor logs the warning checked below and announces every second instead.
  config.gameAnnouncementIntervalSeconds = 0;
  auto announcements = std::make_unique<server::AnnouncementService>(log.Logger(), server.Chat(),
                                                                     server.Network(), config, clock);
  EXPECT_TRUE(log.Contains(
      "[warning] vek::AnnouncementService => gameAnnouncementIntervalSeconds 0 is below 1; using 1"));
  ChatTestServer::Client a = server.Connect(std::nullopt);
  // The service is the only thread on this clock, since the chat server runs on its own, so one
  // sleeper means it is in its pause; one second, the raised interval, brings the next Tick.
  ASSERT_TRUE(WaitFor([&] { return clock->Sleepers() == 1; }));
  clock->Advance(std::chrono::seconds(1));
  EXPECT_EQ(ReadChat(*a.tcp), Server("[SERVER] Tick"));
  // The announcement thread goes before the connections it sends to.
  announcements.reset();
}

TEST_F(Announcements, APackThatCannotBeReadIsReportedAndAddsNothing) {
  Start({});
  // A path in the fixture's folder that is never written.
  const std::string missing = (folder_.path() / "missing.json").string();
  struct Case {
    const char* name;
    std::string path;
    std::string error;  // the whole text, or its beginning when partial
    bool partial;
  };
  // Each case is loaded into a list that already holds "kept"; a broken pack adds nothing, not
  // even the valid "first" that comes before the number in number.json.
  const Case cases[] = {
      {"missing", missing, "Announcement pack file not found", false},
      {"empty", WritePack("empty.json", ""), "Announcement pack file empty", false},
      {"not JSON", WritePack("broken.json", "{\"announcements\": ["), "[json.exception.parse_error", true},
      {"no list", WritePack("nolist.json", R"({"texts": ["a"]})"),
       "vyjson::json_serializer.read_object: field 'announcements' caught exception - ", true},
      {"a number among the texts", WritePack("number.json", R"({"announcements": ["first", 2, "third"]})"),
       "vyjson::json_serializer.read_object: field 'announcements' caught exception - ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> texts{"kept"};
    announcements_->LoadAnnouncementPack(c.path, texts);
    EXPECT_EQ(texts, std::vector<std::string>{"kept"});
    const std::string expected = PackWarning(c.path, c.error);
    bool found = false;
    for (const std::string& line : server_->Log().Lines()) {
      // rfind(expected, 0) looks only at position 0, which makes it a starts-with test; partial
      // cases need it because the JSON reader's message goes on past the given text.
      found = found || (c.partial ? line.rfind(expected, 0) == 0 : line == expected);
    }
    EXPECT_TRUE(found) << expected;
  }
}

// Each broken pack gets its own warning and loading goes on, so the greeting from join.json still
// reaches the racer.
TEST_F(Announcements, TheGoodPacksStillLoadBesideBrokenOnes) {
  server::AnnouncementsConfig config;
  const std::string missing = (folder_.path() / "missing.json").string();
  const std::string empty = WritePack("empty.json", "");
  config.joinAnnouncementPacks = {missing, empty,
                                  WritePack("join.json", R"({"announcements": ["Hi there"]})")};
  config.gameAnnouncementIntervalSeconds = kInterval;
  Start(config);
  EXPECT_TRUE(server_->Log().Contains(PackWarning(missing, "Announcement pack file not found")));
  EXPECT_TRUE(server_->Log().Contains(PackWarning(empty, "Announcement pack file empty")));
  Client racer = Connect("racer");
  EXPECT_EQ(ReadChat(*racer.tcp), Server("[SERVER] Hi there"));
}

TEST_F(Announcements, OnlyAnAdministratorMayBroadcast) {
  server::AnnouncementsConfig config;
  config.gameAnnouncementIntervalSeconds = kInterval;
  Start(config);
  Client admin = Connect("Boss", PlayerComponents::Admin());
  Client racer = Connect("racer");
  Client guest = Connect(std::nullopt);

  // The quotes group the words into one argument and are dropped; the tab stays in the chat line,
  // while the log writes it as the two characters \t.
  admin.tcp->Send(packets::chat::ChatMessage{"/broadcast \"Race at\tnine\""});
  for (TestClient* client : {admin.tcp.get(), racer.tcp.get(), guest.tcp.get()}) {
    EXPECT_EQ(ReadChat(*client), Server("[SERVER] Race at\tnine"));
  }
  // The log line is polled with WaitFor rather than checked once, because the test only knows the
  // chat has reached the clients.
  EXPECT_TRUE(WaitFor(
      [&] { return server_->Log().Contains("[info] Administrator 'Boss' broadcast 'Race at\\tnine'"); }));

  racer.tcp->Send(packets::chat::ChatMessage{"/broadcast hello"});
  // The refusal goes only to the sender and carries no "[SERVER]" prefix.
  EXPECT_EQ(ReadChat(*racer.tcp), Server("You do not have permission to broadcast chat messages"));
  // Nobody else heard it: the next line the others get is the next announcement.
  announcements_->BroadcastAnnouncement("after");
  EXPECT_EQ(ReadChat(*admin.tcp), Server("[SERVER] after"));
  EXPECT_EQ(ReadChat(*guest.tcp), Server("[SERVER] after"));
  EXPECT_EQ(ReadChat(*racer.tcp), Server("[SERVER] after"));
}

// The only thing checked is that reset returns; SUCCEED just marks that point.
TEST(AnnouncementThread, StopsAtOnceWhenTheServiceGoesInTheMiddleOfALongPause) {
  LogCapture log;
  TempFolder folder;
  const auto path = (folder.path() / "game.json").string();
  std::ofstream(path) << R"({"announcements": ["Hello"]})";
  auto network = std::make_shared<server::NetworkService>();
  // On the system clock: the pause is a real day, which the destructor must cut short.
  const std::shared_ptr<const server::Clock> clock = server::SystemClock::Shared();
  // Chat needs players and a relay budget, so the chain is built by hand here without a whole
  // server, all on the same log, network and clock.
  auto players = std::make_shared<server::PlayerService>(log.Logger(), network, nullptr, nullptr, clock);
  auto relay = std::make_shared<server::RelayBudget>(log.Logger(), network, clock);
  auto chat = std::make_shared<server::ChatService>(log.Logger(), network, players, relay);
  server::AnnouncementsConfig config;
  config.gameAnnouncementPacks = {path};
  // 24 × 3600 = 86 400 seconds between announcements.
  config.gameAnnouncementIntervalSeconds = 24 * 3600;
  auto announcements =
      std::make_unique<server::AnnouncementService>(log.Logger(), chat, network, config, clock);
  announcements.reset();
  SUCCEED();
}

}  // namespace announcement_service_test
}  // namespace
}  // namespace vek::test
