// A name's bound of identity rows through the real server: links that the client's machine ids
// make never push out where the name signs in from now, so an offline ban still reaches that home;
// and a name signed in under many letter-case forms keeps one bound of rows for them all.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "login/BanScenarioServer.h"
#include "login/LoginLimits.h"

namespace vek::startup_test {
namespace {
namespace name_bound_bans_test {

using Lines = BanScenarioServer::Lines;
using server::kFirstIdentityRowsPerName;
using server::kMaxIdentityRowsPerName;

const std::string kOld = "127.0.0.2";
const std::string kAltsAddress = "127.0.0.3";
const std::string kHome = "127.0.0.4";
const std::string kBossAddress = "127.0.0.5";
const std::string kElsewhere = "127.0.0.6";
const std::string kFar = "127.0.0.7";

// The rows the server's identity file holds of the name, in any letter case.
std::int64_t RowsOfName(const BanScenarioServer& server, const std::string& name) {
  SQLite::Database database((server.RunFolder() / "core-identity-relationships.sqlite").string(),
                            SQLite::OPEN_READONLY);
  SQLite::Statement count(database, "SELECT COUNT(*) FROM relationships WHERE name = ? COLLATE NOCASE");
  count.bind(1, name);
  count.executeStep();
  return count.getColumn(0).getInt64();
}

TEST(NameBoundBans, AnOfflineBanReachesTheNewHomeOfANameWhoseRowsAreFullOfLinks) {
  BanScenarioServer server({{"boss", "2"}, {"villain", "0"}, {"alt", "0"}, {"newbie", "0"}, {"passer", "0"}});
  const auto let_in = [&](const std::string& name, const std::string& address, std::uint8_t machine) {
    ASSERT_EQ(server.Outcome(name, address, Machine(machine)), "let in") << server.Log();
  };
  // villain's first rows, then the alt's machine ids, which villain sends himself: every row of his
  // after the first links him to alt.
  const auto later = static_cast<std::uint8_t>(kMaxIdentityRowsPerName - kFirstIdentityRowsPerName);
  for (std::uint8_t i = 0; i < kFirstIdentityRowsPerName; ++i) let_in("villain", kOld, 0x01 + i);
  for (std::uint8_t i = 0; i < later; ++i) let_in("alt", kAltsAddress, 0x40 + i);
  for (std::uint8_t i = 0; i < later; ++i) let_in("villain", kOld, 0x40 + i);
  // Then he moves house, with a machine of his own.
  const std::uint8_t kHomeMachine = 0xE0;
  for (int i = 0; i < 5; ++i) let_in("villain", kHome, kHomeMachine);

  auto boss = server.SignIn("boss", kBossAddress, Machine(0xB0));
  ASSERT_NE(boss, nullptr) << server.Log();
  const Lines ban = BanScenarioServer::Answer(*boss, "/ban villain cheating");
  ASSERT_FALSE(ban.empty());
  EXPECT_EQ(ban.front().rfind("Succesfully performed IS/Dravlok on identity 'villain'", 0), 0u)
      << ban.front();

  struct Case {
    const char* who;
    std::string name, address;
    std::uint8_t machine;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"a new account at his home", "newbie", kHome, 0xD0, BannedFor("cheating")},
      {"a new account on his home machine", "newbie", kElsewhere, kHomeMachine, BannedFor("cheating")},
      {"a passer-by afar", "passer", kFar, 0xD1, "let in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    EXPECT_EQ(server.Outcome(c.name, c.address, Machine(c.machine)), c.outcome) << server.Log();
  }
  // The try on his machine links the new account to him.
  EXPECT_EQ(BanScenarioServer::Answer(*boss, "/alts newbie"),
            (Lines{"Player 'newbie' has 1 alts: [villain]"}));
}

TEST(NameBoundBans, ANameSignedInUnderManyLetterCasesKeepsOneBoundOfRows) {
  BanScenarioServer server({{"abcdefgh", "0"}});
  // Accounts match names in any letter case: abcdefgh, Abcdefgh, aBcdefgh, ..., each on a new machine.
  const int kForms = static_cast<int>(kMaxIdentityRowsPerName) + 8;
  for (int i = 0; i < kForms; ++i) {
    std::string name = "abcdefgh";
    for (std::size_t letter = 0; letter < name.size(); ++letter) {
      if ((i >> letter) & 1) name[letter] = static_cast<char>(name[letter] - 'a' + 'A');
    }
    ASSERT_EQ(server.Outcome(name, kHome, Machine(static_cast<std::uint8_t>(0x40 + i))), "let in")
        << server.Log();
  }
  EXPECT_EQ(RowsOfName(server, "abcdefgh"), kMaxIdentityRowsPerName);
}

}  // namespace name_bound_bans_test
}  // namespace
}  // namespace vek::startup_test
