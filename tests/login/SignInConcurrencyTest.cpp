// Sign-ins side by side: a second handshake on a signed-in connection, many clients racing for
// one name, and sign-ins held up by a roles service that does not answer while others chat.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "login/SignInServer.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "wire/packets/chat.h"
#include "wire/packets/login.h"
#include "wire/packets/players.h"

namespace vek::test {
namespace {
namespace sign_in_concurrency_test {

void AuthenticationOff(server::CoreServerConfig& config, SignInServer&) {
  config.auth.enabled = false;
}

TEST(SignInConcurrency, SecondHandshakeOnASignedInConnectionClosesIt) {
  SignInServer server(&AuthenticationOff);
  auto alice = server.Connect();
  testclient::SignIn(*alice, "alice");
  alice->Expect<packets::players::PlayerJoined>();
  auto bob = server.Connect();
  testclient::SignIn(*bob, "bob");
  alice->Expect<packets::players::PlayerJoined>();
  bob->Expect<packets::players::PlayerJoined>();

  packets::login::HandshakeRequest again;
  again.username = "mallory";
  again.hwid = testclient::kDefaultHwid;
  alice->Send(again);
  EXPECT_TRUE(alice->WaitClosed());
  const auto left = bob->Expect<packets::players::PlayerLeft>();
  EXPECT_EQ(left.body.name, "alice") << "the first name leaves; no second one came";
  EXPECT_EQ(server.Log().find("Player 'mallory' requests handshake"), std::string::npos);
}

// Clients that sign in with one name at the same moment.
constexpr int kRacingClients = 20;

TEST(SignInConcurrency, OfManyClientsWithOneNameExactlyOneGetsIn) {
  SignInServer server(&AuthenticationOff);
  std::vector<std::unique_ptr<testclient::TestClient>> clients;
  for (int i = 0; i < kRacingClients; ++i) clients.push_back(server.Connect());

  std::atomic<int> ready{0};
  std::atomic<int> accepted{0};
  std::atomic<int> refused_as_online{0};
  std::vector<std::thread> threads;
  for (auto& client : clients) {
    threads.emplace_back([&, c = client.get()] {
      ++ready;
      while (ready.load() < kRacingClients) std::this_thread::yield();
      try {
        testclient::SignIn(*c, "racer");
        ++accepted;
      } catch (const testclient::SignInRefused& refusal) {
        if (std::string(refusal.what()) ==
            "Player with username 'racer' is already connected; please change your username") {
          ++refused_as_online;
        }
      } catch (const std::exception&) {
        // Counted as neither: no answer came.
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(accepted.load(), 1);
  EXPECT_EQ(refused_as_online.load(), kRacingClients - 1);
  // The one let in holds his answer, so he is counted online already.
  EXPECT_EQ(server.Services().players->CountOnlinePlayers(), 1u);
}

// Sign-ins held by the roles service; more than the worker threads, so some wait for a thread.
constexpr int kHeldSignIns = 8;
// Each held role request ends at the roles client's deadline, one after another; the last
// of the held sign-ins may wait for all of them.
constexpr std::chrono::seconds kHeldSignInWait{180};

TEST(SignInConcurrency, ChatGoesOnWhileTheRolesServiceHoldsSignIns) {
  SignInServer server(&AuthenticationOff);
  auto alice = server.Connect();
  const auto alice_in = testclient::SignIn(*alice, "alice");
  alice->Expect<packets::players::PlayerJoined>();
  auto bob = server.Connect();
  testclient::SignIn(*bob, "bob");
  alice->Expect<packets::players::PlayerJoined>();
  bob->Expect<packets::players::PlayerJoined>();

  server.Roles().HoldRequests();
  std::vector<std::unique_ptr<testclient::TestClient>> held;
  for (int i = 0; i < kHeldSignIns; ++i) {
    held.push_back(server.Connect());
    held.back()->SetTimeout(kHeldSignInWait);
    packets::login::HandshakeRequest request;
    request.username = "held" + std::to_string(i);
    request.hwid = testclient::kDefaultHwid;
    held.back()->Send(request);
  }
  ASSERT_TRUE(WaitFor([&] { return server.Roles().Held() > 0; }));

  alice->Send(packets::chat::ChatMessage{"still here"});
  const auto line = bob->Expect<packets::chat::ChatMessage>();
  EXPECT_EQ(line.header.connection_id, alice_in.id);
  EXPECT_EQ(line.body.message, "still here");
  EXPECT_EQ(server.Services().players->CountOnlinePlayers(), 2u) << "none of the held sign-ins has ended yet";
  EXPECT_GT(server.Roles().Held(), 0u);

  // A role that cannot be fetched signs the player in as "Invalid", white, without a prefix.
  for (auto& client : held) {
    const auto response = testclient::AwaitSignIn(*client).response;
    EXPECT_EQ(response.name_color, (lm::Vec4{1, 1, 1, 1}));
    EXPECT_TRUE(response.name_prefixes.empty());
  }
  EXPECT_TRUE(server.WaitForLogLine("[info] Player 'held7'@"));
  EXPECT_NE(server.Log().find("[Invalid] joined the game: online="), std::string::npos);
}

}  // namespace sign_in_concurrency_test
}  // namespace
}  // namespace vek::test
