// A stop that cuts an identity ban of thousands of records, through the real server binary and
// SIGTERM: whatever is left unwritten, the named player's own records are not. Thousands of
// bystanders on his carrier's addresses sort before him; the ban file is held by the test for a
// moment, so that the stop comes while the ban's first transaction waits for it.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <csignal>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "core/Sha256Hex.h"
#include "login/BanScenarioServer.h"
#include "login/LoginLimits.h"
#include "support/RelationshipRows.h"
#include "wire/packets/chat.h"

namespace vek::startup_test {
namespace {
namespace ban_cut_by_the_stop_test {

using Record = std::pair<std::string, std::string>;

constexpr int kAddresses = 2;
constexpr int kNamesPerAddress = 2500;
const std::string kVillainsHome = "127.0.0.9";

// The villain signed in before at each of two carrier addresses, on a machine of his, among
// thousands of others whose names all sort before his.
void SeedCarrierCrowd(const fs::path& file) {
  test::RelationshipRows rows(file);
  for (int address = 0; address < kAddresses; ++address) {
    const std::string ip = "carrier-" + std::to_string(address);
    rows.Add("villain", ip, "villains-old-machine");
    for (int i = 0; i < kNamesPerAddress; ++i) {
      const std::string name = fmt::format("c{}-{:04}", address, i);
      rows.Add(name, ip, "machine-" + name);
    }
  }
  rows.Commit();
}

std::set<Record> StoredBans(const fs::path& file) {
  SQLite::Database bans(file.string(), SQLite::OPEN_READONLY);
  SQLite::Statement select(bans, "SELECT type, target FROM bans");
  std::set<Record> records;
  while (select.executeStep())
    records.emplace(select.getColumn(0).getString(), select.getColumn(1).getString());
  return records;
}

TEST(BanCutByTheStop, TheNamedPlayersOwnRecordsAreWrittenFirst) {
  const auto villains_machine = Machine(0x77);
  BanScenarioServer server({{"boss", "2"}, {"villain", "0"}}, [](const fs::path& run) {
    SeedCarrierCrowd(run / "core-identity-relationships.sqlite");
  });
  auto villain = server.SignIn("villain", kVillainsHome, villains_machine);
  ASSERT_NE(villain, nullptr) << server.Log();
  auto boss = server.SignIn("boss", "127.0.0.3", Machine(0xB0));
  ASSERT_NE(boss, nullptr) << server.Log();

  const fs::path ban_file = server.RunFolder() / "core-ban-data.sqlite";
  SQLite::Database held(ban_file.string(), SQLite::OPEN_READWRITE);
  held.exec("BEGIN IMMEDIATE");
  boss->Send(packets::chat::ChatMessage{"/ban villain spam"});
  const fs::path log = server.RunFolder() / "core-server.log";
  ASSERT_TRUE(server.Process().WaitForText(log, "Administrator 'boss' is banning identity 'villain': "))
      << server.Log();
  ASSERT_EQ(::kill(server.Process().Pid(), SIGTERM), 0);
  ASSERT_TRUE(server.Process().WaitForText(log, "Received signal 15; shutting down")) << server.Log();
  held.exec("ROLLBACK");
  const Outcome outcome = server.Process().Wait(false);
  EXPECT_TRUE(outcome.exited && outcome.exitCode == 0) << outcome.console;

  // His name, the address and machine he plays from, and those his name signed in with before.
  const std::set<Record> own = {
      {"Username", "villain"},
      {"IPAddress", Sha256Hex(kVillainsHome)},
      {"IPAddress", Sha256Hex("carrier-0")},
      {"IPAddress", Sha256Hex("carrier-1")},
      {"HWID", Sha256Hex(std::string(32, '7'))},
      {"HWID", Sha256Hex("villains-old-machine")},
  };
  const std::set<Record> stored = StoredBans(ban_file);
  for (const Record& record : own) {
    EXPECT_TRUE(stored.contains(record)) << record.first << " " << record.second << " was not written";
  }
  // The first transaction only, as full as any other.
  EXPECT_EQ(stored.size(), server::kBanRecordsPerTransaction);
}

}  // namespace ban_cut_by_the_stop_test
}  // namespace
}  // namespace vek::startup_test
