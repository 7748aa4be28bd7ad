// A stop that comes while an identity ban of thousands of records is being written, through the real
// server binary and SIGTERM: the server ends without writing the rest, and its log names what was
// left unwritten. The identity file is seeded before the start; the ban file is held by the test for
// a moment, so that the stop comes while the ban's first transaction waits for it.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/DefaultConfigDocument.h"
#include "login/BanScenarioServer.h"
#include "login/LoginLimits.h"
#include "support/ChildProcess.h"
#include "support/HttpBackend.h"
#include "support/RelationshipRows.h"
#include "support/ServerProcess.h"
#include "testclient/SignIn.h"
#include "testclient/TestClient.h"
#include "wire/packets/chat.h"

namespace vek::startup_test {
namespace {
namespace ban_at_the_stop_test {

constexpr int kAddresses = 2;
constexpr int kNamesPerAddress = 2500;
// Every name (villain and the others), both addresses and every machine.
constexpr std::size_t kRecords = 2 * (kAddresses * kNamesPerAddress + 1) + kAddresses;

// villain signed in once at each of two carrier addresses, where thousands of others signed in too,
// each on a machine of its own.
void SeedCrowdedIdentity(const fs::path& file) {
  test::RelationshipRows rows(file);
  for (int address = 0; address < kAddresses; ++address) {
    const std::string ip = "carrier-" + std::to_string(address);
    rows.Add("villain", ip, "villains-machine");
    for (int i = 0; i < kNamesPerAddress; ++i) {
      const std::string name = fmt::format("n{}-{}", address, i);
      rows.Add(name, ip, "machine-" + name);
    }
  }
  rows.Commit();
}

TEST(BanAtTheStop, AStopDuringALargeBanEndsPromptlyAndNamesWhatWasNotWritten) {
  static_assert(kRecords > server::kBanRecordsPerTransaction, "the ban takes more than one transaction");
  TempFolder root;
  const fs::path run = root.path() / "run";
  fs::create_directory(run);
  MakeAccount(run / "core-gpauth-accounts.sqlite", "boss", "2");
  SeedCrowdedIdentity(run / "core-identity-relationships.sqlite");
  test::HttpBackend roles;
  test::HttpBackend telemetry;
  roles.AnswerGets(404, "{}");
  nlohmann::json document = DefaultDocumentOnFreePorts();
  const std::uint16_t port = document["multiplayer"]["gamePort"];
  document["roles"]["apiUrl"] = "127.0.0.1";
  document["roles"]["apiPort"] = roles.Port();
  document["telemetry"] = {{"hostname", "127.0.0.1"}, {"port", telemetry.Port()}};
  document["purgatory"]["enabled"] = false;
  const auto server = StartServing(run, document);
  ServerProcess& process = *server;
  const fs::path log = run / kServerLog;

  auto boss = ConnectWhenOpen(port, testclient::From("127.0.0.2"));
  testclient::SignIn(
      *boss, testclient::SignInRequest{"boss", kScenarioPassword, std::vector<std::uint8_t>(16, 0xB0)});

  // Another process (the accounts tool, a second server) holds the ban file: the ban's first
  // transaction waits for it.
  SQLite::Database held((run / "core-ban-data.sqlite").string(), SQLite::OPEN_READWRITE);
  held.exec("BEGIN IMMEDIATE");
  boss->Send(packets::chat::ChatMessage{"/ban villain spam"});
  ASSERT_TRUE(process.WaitForText(
      log,
      fmt::format("Administrator 'boss' is banning identity 'villain': {} ban records to write", kRecords)))
      << ReadFile(log);
  ASSERT_EQ(::kill(process.Pid(), SIGTERM), 0);
  ASSERT_TRUE(process.WaitForText(log, "Received signal 15; shutting down")) << ReadFile(log);
  held.exec("ROLLBACK");

  const Outcome outcome = process.Wait(false);
  EXPECT_TRUE(outcome.exited) << outcome.console;
  EXPECT_EQ(outcome.exitCode, 0) << outcome.console;
  // The first transaction, under way at the signal, was written; no other began.
  const std::size_t unwritten = kRecords - server::kBanRecordsPerTransaction;
  EXPECT_NE(ReadFile(log).find(fmt::format(
                "The stop cut the ban of identity 'villain' typed by administrator 'boss': {} of its {} ban "
                "records were not written",
                unwritten, kRecords)),
            std::string::npos)
      << ReadFile(log);
  SQLite::Database bans((run / "core-ban-data.sqlite").string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(bans.execAndGet("SELECT COUNT(*) FROM bans").getInt64(),
            static_cast<std::int64_t>(server::kBanRecordsPerTransaction));
}

}  // namespace ban_at_the_stop_test
}  // namespace
}  // namespace vek::startup_test
