// Sign-ins while another process writes to the server's databases (a second server sharing them,
// the accounts tool): they wait for the other writer rather than fail with "database is locked",
// and one held past the wait is told the server is busy rather than cut off without a word.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/CoreLimits.h"
#include "login/SignInServer.h"
#include "server/CoreServer.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "wire/packets/login.h"

namespace vek::test {
namespace {
namespace busy_database_sign_in_test {

// As many as the worker pool runs at once, each from an address of its own, so that every one of
// them is under way while the other writer holds the file.
constexpr int kSignIns = static_cast<int>(server::kWorkerThreadCount);

// The other writer's own wait for the server's readers when it commits.
constexpr int kOtherWritersWaitMs = 60'000;

void AuthenticationOff(server::CoreServerConfig& config, SignInServer&) {
  config.auth.enabled = false;
}

// While it lives, every database opened goes through it, and it counts the naps of SQLite's busy
// handler: a connection takes one each time it asks again for a lock another connection holds. A
// write that fails at once on the held lock, rather than wait, takes none.
class BusyWaits {
 public:
  BusyWaits() {
    real_ = sqlite3_vfs_find(nullptr);
    watching_ = *real_;
    watching_.zName = "vek-test-busy-waits";
    watching_.pNext = nullptr;
    watching_.xSleep = &Nap;
    naps_ = 0;
    nap_time_ = 0;
    sqlite3_vfs_register(&watching_, 1);
  }
  ~BusyWaits() {
    sqlite3_vfs_unregister(&watching_);
    sqlite3_vfs_register(real_, 1);
  }
  BusyWaits(const BusyWaits&) = delete;
  BusyWaits& operator=(const BusyWaits&) = delete;

  int Naps() const { return naps_; }
  // What the naps asked for in all: the time the busy handlers meant to wait, whatever a loaded
  // machine made of it.
  std::chrono::microseconds NapTime() const { return std::chrono::microseconds(nap_time_); }

 private:
  static int Nap(sqlite3_vfs*, int microseconds) {
    ++naps_;
    nap_time_ += microseconds;
    return real_->xSleep(real_, microseconds);
  }

  // Its files are the real file system's own, so it is the real one but for its naps.
  inline static sqlite3_vfs* real_ = nullptr;
  inline static std::atomic<int> naps_{0};
  inline static std::atomic<std::int64_t> nap_time_{0};
  sqlite3_vfs watching_{};
};

TEST(BusyDatabaseSignIn, SignInsWaitWhileAnotherWriterHoldsTheIdentityFile) {
  // Before the server, so that its databases are opened through it, and gone after them.
  const BusyWaits busy_waits;
  SignInServer server(&AuthenticationOff);
  SQLite::Database other((server.Folder() / "identity.sqlite").string(), SQLite::OPEN_READWRITE,
                         kOtherWritersWaitMs);
  // Another server's sign-in, in the middle of its commit.
  other.exec("BEGIN IMMEDIATE");
  other.exec("INSERT INTO relationships (name, ip, hwid) VALUES ('elsewhere', 'ip', 'hwid')");

  std::vector<std::unique_ptr<testclient::TestClient>> clients;
  for (int i = 0; i < kSignIns; ++i) {
    testclient::ClientOptions options;
    options.tcp_local_address = options.udp_local_address = "127.0.0." + std::to_string(2 + i);
    clients.push_back(server.Connect(options));
    packets::login::HandshakeRequest request;
    request.username = "p" + std::to_string(i);
    request.hwid = testclient::kDefaultHwid;
    clients.back()->Send(request);
  }
  for (int i = 0; i < kSignIns; ++i) {
    ASSERT_TRUE(server.WaitForLogLine("Player 'p" + std::to_string(i) + "' requests handshake"));
  }
  // Held until the sign-ins' write has come and is waiting for the lock: a write that did not
  // wait but failed would otherwise go unseen whenever it came after the commit.
  ASSERT_TRUE(WaitFor([&] { return busy_waits.Naps() > 0; })) << "no sign-in waited for the other writer\n"
                                                              << server.Log();
  other.exec("COMMIT");

  for (int i = 0; i < kSignIns; ++i) {
    EXPECT_NO_THROW(testclient::AwaitSignIn(*clients[i])) << "p" << i;
  }
  const std::vector<RelationshipRow> rows = server.Relationships();
  for (int i = 0; i < kSignIns; ++i) {
    const std::string name = "p" + std::to_string(i);
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const RelationshipRow& row) {
      return row.name == name;
    })) << name;
  }
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                          [](const RelationshipRow& row) { return row.name == "elsewhere"; }));
}

TEST(BusyDatabaseSignIn, ASignInHeldPastTheFilesBusyTimeOutIsRefusedAsBusy) {
  const std::string busy = "The server is busy; please try again in a moment";
  SignInServer server(&AuthenticationOff);
  SQLite::Database other((server.Folder() / "identity.sqlite").string(), SQLite::OPEN_READWRITE,
                         kOtherWritersWaitMs);
  // Another server's sign-in that does not let go.
  other.exec("BEGIN IMMEDIATE");
  other.exec("INSERT INTO relationships (name, ip, hwid) VALUES ('elsewhere', 'ip', 'hwid')");

  testclient::ClientOptions options;
  // Well past the server's own wait for the file.
  options.timeout = std::chrono::minutes(2);
  const auto held = server.Connect(options);
  std::string refusal;
  try {
    testclient::SignIn(*held, "held");
  } catch (const testclient::SignInRefused& refused) {
    refusal = refused.what();
  }
  EXPECT_EQ(refusal, busy);
  EXPECT_TRUE(server.WaitForLogLine("Refused handshake for player 'held':127.0.0.1 - '" + busy + "'"));
  EXPECT_TRUE(server.WaitForLogLine("database is locked"));

  other.exec("ROLLBACK");
  const auto again = server.Connect();
  EXPECT_NO_THROW(testclient::SignIn(*again, "held")) << "once the other writer has let go";
}

TEST(BusyDatabaseSignIn, ASignInThatMeetsTwoHeldFilesWaitsForThemOnceNotForEachInTurn) {
  const std::string busy = "The server is busy; please try again in a moment";
  const BusyWaits busy_waits;
  SignInServer server(&AuthenticationOff);
  // A writer in the middle of its commit keeps even the sign-in's read of the bans out for a while;
  // an owner's shell then keeps a read of the identity file open, so that the sign-in's write there
  // never gets through.
  SQLite::Database bans_writer((server.Folder() / "bans.sqlite").string(), SQLite::OPEN_READWRITE,
                               kOtherWritersWaitMs);
  bans_writer.exec("BEGIN EXCLUSIVE");
  SQLite::Database identity_reader((server.Folder() / "identity.sqlite").string(), SQLite::OPEN_READONLY,
                                   kOtherWritersWaitMs);
  identity_reader.exec("BEGIN");
  identity_reader.exec("SELECT count(*) FROM relationships");

  testclient::ClientOptions options;
  options.timeout = std::chrono::minutes(2);
  const auto held = server.Connect(options);
  packets::login::HandshakeRequest request;
  request.username = "held";
  request.hwid = testclient::kDefaultHwid;
  held->Send(request);
  // The bans are let go once the sign-in has spent most of its wait on them.
  const std::chrono::microseconds on_the_bans = server::kBusyTimeout * 3 / 5;
  ASSERT_TRUE(WaitFor([&] { return busy_waits.NapTime() >= on_the_bans; })) << server.Log();
  bans_writer.exec("ROLLBACK");

  std::string refusal;
  try {
    testclient::AwaitSignIn(*held);
  } catch (const testclient::SignInRefused& refused) {
    refusal = refused.what();
  }
  EXPECT_EQ(refusal, busy);
  EXPECT_TRUE(server.WaitForLogLine("Refused handshake for player 'held':127.0.0.1 - '" + busy + "'"));
  // The identity file had what was left of the one wait, not a wait of its own: a millisecond a nap
  // at most is added by rounding each up.
  EXPECT_LE(busy_waits.NapTime(),
            std::chrono::microseconds(server::kBusyTimeout) + std::chrono::milliseconds(busy_waits.Naps()))
      << busy_waits.Naps() << " naps";

  identity_reader.exec("COMMIT");
  const auto again = server.Connect();
  EXPECT_NO_THROW(testclient::SignIn(*again, "held")) << "once the files are let go";
}

}  // namespace busy_database_sign_in_test
}  // namespace
}  // namespace vek::test
