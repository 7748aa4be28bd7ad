// Commands that wait on a database or a backend never hold the I/O threads: other players' chat
// goes on while the bans file is locked by another process or the roles service does not answer.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/IoThreadPool.h"
#include "core/PlayerService.h"
#include "login/SignInServer.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "wire/packets/chat.h"

namespace vek::test {
namespace {
namespace commands_off_the_io_threads_test {

// Generous for a loaded machine: a sign-in's read of the bans file ends within milliseconds.
constexpr int kLockWaitMs = 30'000;

using gpauth::AuthAccessLevelType;

// The next chat line that starts with the prefix; other packets and lines are passed over.
std::string NextChatStartingWith(testclient::TestClient& client, const std::string& prefix) {
  for (;;) {
    const auto packet = client.Receive();
    if (!packet) throw std::runtime_error("no chat line starting with '" + prefix + "' arrived");
    if (packet->Type() != packets::chat::ChatMessage::packet_type) continue;
    std::string text = packet->Decode<packets::chat::ChatMessage>().message;
    if (text.rfind(prefix, 0) == 0) return text;
  }
}

// The next chat line that holds any of the words; other packets and lines are passed over.
std::string NextChatAbout(testclient::TestClient& client, const std::vector<std::string>& words) {
  for (;;) {
    const auto packet = client.Receive();
    if (!packet) throw std::runtime_error("no chat line about '" + words.front() + "' arrived");
    if (packet->Type() != packets::chat::ChatMessage::packet_type) continue;
    std::string text = packet->Decode<packets::chat::ChatMessage>().message;
    for (const std::string& word : words) {
      if (text.find(word) != std::string::npos) return text;
    }
  }
}

class CommandsOffTheIoThreads : public ::testing::Test {
 protected:
  CommandsOffTheIoThreads()
      : server_([](server::CoreServerConfig&, SignInServer& server) {
          for (std::size_t i = 0; i < kIoThreadCount; ++i) {
            server.CreateAccount("admin" + std::to_string(i), "pw", AuthAccessLevelType::Administrator);
          }
          server.CreateAccount("bob", "pw", AuthAccessLevelType::Regular);
          server.CreateAccount("carol", "pw", AuthAccessLevelType::Regular);
        }) {}

  std::unique_ptr<testclient::TestClient> SignIn(const std::string& name) {
    auto client = server_.Connect();
    testclient::SignIn(*client, name, "pw");
    return client;
  }

  static constexpr std::size_t kIoThreadCount = server::kIoThreadCount;
  SignInServer server_;
};

// As many administrators as there are I/O threads mute someone while the bans file is locked:
// a chat line between two others still goes through before any mute has been answered.
TEST_F(CommandsOffTheIoThreads, ChatGoesOnWhileModerationWaitsForALockedBansFile) {
  std::vector<std::unique_ptr<testclient::TestClient>> admins;
  for (std::size_t i = 0; i < kIoThreadCount; ++i) admins.push_back(SignIn("admin" + std::to_string(i)));
  auto bob = SignIn("bob");
  auto carol = SignIn("carol");

  SQLite::Database other_process((server_.Folder() / "bans.sqlite").string(), SQLite::OPEN_READWRITE);
  // The server may still be reading the file for the last sign-in: the lock waits for that read.
  other_process.setBusyTimeout(kLockWaitMs);
  other_process.exec("BEGIN EXCLUSIVE");
  for (auto& admin : admins) admin->Send(packets::chat::ChatMessage{"/mute mallory spam"});

  // The file stays locked until the line has come back. Were the mutes holding the I/O threads,
  // the line could only come once one of them had given up on the lock, and that mute would
  // answer with its failure below.
  bob->Send(packets::chat::ChatMessage{"hello while the bans are locked"});
  EXPECT_EQ(NextChatStartingWith(*carol, "hello"), "hello while the bans are locked");
  EXPECT_EQ(server_.Log().find("muted player 'mallory'"), std::string::npos)
      << "no mute may finish while the file is locked";

  other_process.exec("COMMIT");
  for (auto& admin : admins) {
    EXPECT_EQ(NextChatAbout(*admin, {"muted", "exception"}).rfind("Succesfully muted player 'mallory'", 0),
              0u)
        << "a mute gave up on the locked file before the chat line came back";
  }
}

// A role reload waits for the roles service on the module's own thread: the administrator's own
// next chat line is relayed before the reload has ended.
TEST_F(CommandsOffTheIoThreads, RoleReloadDoesNotHoldTheCallersStrand) {
  auto admin = SignIn("admin0");
  auto bob = SignIn("bob");
  // The answer comes before the player can be found by name.
  ASSERT_TRUE(WaitFor([&] { return server_.Services().players->FindPlayerByName("bob") != nullptr; }));
  server_.Roles().HoldRequests();
  admin->Send(packets::chat::ChatMessage{"/reload-roles bob"});
  ASSERT_TRUE(WaitFor([&] { return server_.Roles().Held() > 0; }));

  admin->Send(packets::chat::ChatMessage{"said during the reload"});
  EXPECT_EQ(NextChatStartingWith(*bob, "said"), "said during the reload");
  EXPECT_EQ(server_.Log().find("Reload failed"), std::string::npos) << "the reload has not ended yet";

  server_.Roles().Release();
  EXPECT_EQ(NextChatStartingWith(*admin, " ! Reload"), " ! Reloaded roles");
}

}  // namespace commands_off_the_io_threads_test
}  // namespace
}  // namespace vek::test
