// Identity relationships in a real SQLite file: one row per distinct sign-in, the identity set of
// a sign-in, the alternate-account search, and the hardware-id text whose hash is stored.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/Sha256Hex.h"
#include "login/HardwareIdText.h"
#include "login/IdentityService.h"
#include "support/TempFolder.h"

namespace vek::server {
namespace {

struct Row {
  std::string name, ip, hwid;
};

// An identity written with clear texts, hashed as the table holds them.
struct Texts {
  std::set<std::string> names, ips, hwids;
};

IdentitySet Hashed(const Texts& texts) {
  IdentitySet identity;
  identity.usernames = texts.names;
  for (const std::string& ip : texts.ips) identity.ip_hashes.insert(Sha256Hex(ip));
  for (const std::string& hwid : texts.hwids) identity.hwid_hashes.insert(Sha256Hex(hwid));
  return identity;
}

class IdentityServiceTest : public ::testing::Test {
 protected:
  std::string Path() const { return (folder_.path() / "identity.sqlite").string(); }

  IdentityService& Service() {
    if (!service_) service_ = std::make_unique<IdentityService>(IdentityConfig{Path()});
    return *service_;
  }

  void Record(const std::vector<Row>& rows) {
    for (const Row& row : rows) Service().RecordRelationship(row.name, row.ip, row.hwid);
  }

  std::vector<std::vector<std::string>> StoredRows() {
    SQLite::Database database(Path(), SQLite::OPEN_READONLY);
    SQLite::Statement select(database, "SELECT name, ip, hwid FROM relationships ORDER BY id");
    std::vector<std::vector<std::string>> rows;
    while (select.executeStep()) {
      rows.push_back({select.getColumn(0).getString(), select.getColumn(1).getString(),
                      select.getColumn(2).getString()});
    }
    return rows;
  }

  test::TempFolder folder_;
  std::unique_ptr<IdentityService> service_;
};

TEST_F(IdentityServiceTest, OneRowPerDistinctTripleWithHashedAddressAndHardwareId) {
  Record({{"Ann", "10.0.0.1", "0a-3d"},
          {"Ann", "10.0.0.1", "0a-3d"},
          {"ann", "10.0.0.1", "0a-3d"},
          {"Ann", "10.0.0.2", "0a-3d"},
          {"Ann", "10.0.0.1", ""}});
  Record({{"Ann", "10.0.0.1", "0a-3d"}});
  const std::vector<std::vector<std::string>> expected = {
      {"Ann", Sha256Hex("10.0.0.1"), Sha256Hex("0a-3d")},
      {"ann", Sha256Hex("10.0.0.1"), Sha256Hex("0a-3d")},
      {"Ann", Sha256Hex("10.0.0.2"), Sha256Hex("0a-3d")},
      {"Ann", Sha256Hex("10.0.0.1"), Sha256Hex("")},
  };
  EXPECT_EQ(StoredRows(), expected);
}

TEST_F(IdentityServiceTest, TableHasItsColumnsAndSurvivesReopening) {
  Record({{"Ann", "10.0.0.1", "aa"}});
  service_.reset();
  Record({{"Bob", "10.0.0.1", "bb"}});
  EXPECT_EQ(StoredRows().size(), 2u);

  SQLite::Database database(Path(), SQLite::OPEN_READONLY);
  SQLite::Statement columns(database,
                            "SELECT name, type, \"notnull\", pk FROM pragma_table_info('relationships')");
  std::vector<std::string> described;
  while (columns.executeStep()) {
    described.push_back(columns.getColumn(0).getString() + " " + columns.getColumn(1).getString() + " " +
                        columns.getColumn(2).getString() + " " + columns.getColumn(3).getString());
  }
  EXPECT_EQ(described,
            (std::vector<std::string>{"id INTEGER 1 1", "name TEXT 1 0", "ip TEXT 1 0", "hwid TEXT 1 0"}));
}

TEST_F(IdentityServiceTest, AFileWithAnExtraColumnKeepsItsRowsAndGetsItsIndices) {
  {
    SQLite::Database database(Path(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    database.exec(
        "CREATE TABLE relationships (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, "
        "ip TEXT NOT NULL, hwid TEXT NOT NULL, seen INTEGER)");
    database.exec("INSERT INTO relationships (name, ip, hwid, seen) VALUES ('Ann', 'i', 'h', 5)");
  }
  ::testing::internal::CaptureStdout();
  Service();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "MIGRATION: Migrated table 'relationships' - old excess columns removed\n");
  EXPECT_EQ(StoredRows(), (std::vector<std::vector<std::string>>{{"Ann", "i", "h"}}));
  EXPECT_EQ(Service().FindAltsByIp("i").usernames, std::set<std::string>{"Ann"});

  SQLite::Database database(Path(), SQLite::OPEN_READONLY);
  SQLite::Statement indices(
      database, "SELECT name FROM pragma_index_list('relationships') WHERE origin = 'c' ORDER BY name");
  std::vector<std::string> names;
  while (indices.executeStep()) names.push_back(indices.getColumn(0).getString());
  EXPECT_EQ(names, (std::vector<std::string>{"relationships_hwid_index", "relationships_ip_index",
                                             "relationships_name_index", "relationships_triple_index"}));
}

TEST_F(IdentityServiceTest, AFileOfThePlainTableKeepsItsRowsAndGetsItsIndicesWithoutAMigrationLine) {
  // The table as servers have written it all along: its four columns and no index.
  {
    SQLite::Database database(Path(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    database.exec(
        "CREATE TABLE relationships (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, "
        "ip TEXT NOT NULL, hwid TEXT NOT NULL)");
    database.exec("INSERT INTO relationships (name, ip, hwid) VALUES ('Ann', 'i', 'h'), ('Bob', 'i', 'g')");
  }
  ::testing::internal::CaptureStdout();
  Service();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(StoredRows(), (std::vector<std::vector<std::string>>{{"Ann", "i", "h"}, {"Bob", "i", "g"}}));
  EXPECT_EQ(Service().FindAltsByName("Ann").usernames, (std::set<std::string>{"Ann", "Bob"}));

  SQLite::Database database(Path(), SQLite::OPEN_READONLY);
  SQLite::Statement indices(
      database, "SELECT name FROM pragma_index_list('relationships') WHERE origin = 'c' ORDER BY name");
  std::vector<std::string> names;
  while (indices.executeStep()) names.push_back(indices.getColumn(0).getString());
  EXPECT_EQ(names, (std::vector<std::string>{"relationships_hwid_index", "relationships_ip_index",
                                             "relationships_name_index", "relationships_triple_index"}));
}

TEST_F(IdentityServiceTest, IdentitySetIsOneStepFromTheSignIn) {
  // Bob shares Ann's address; cat shares Bob's hardware id only, so is two steps away.
  Record(
      {{"Ann", "ip-a", "hw-a"}, {"Bob", "ip-a", "hw-b"}, {"cat", "ip-c", "hw-b"}, {"Ann", "ip-d", "hw-d"}});
  struct Case {
    const char* name;
    Row sign_in;
    Texts expected;
  };
  const std::vector<Case> cases = {
      {"known name, both addresses of it",
       {"Ann", "ip-a", "hw-a"},
       {{"Ann", "Bob"}, {"ip-a", "ip-d"}, {"hw-a", "hw-b", "hw-d"}}},
      {"shared hardware id", {"cat", "ip-c", "hw-b"}, {{"Bob", "cat"}, {"ip-a", "ip-c"}, {"hw-b"}}},
      {"unknown everything", {"dan", "ip-x", "hw-x"}, {}},
      {"letter case is another name", {"ann", "ip-x", "hw-x"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Service().GetIdentitySet(c.sign_in.name, c.sign_in.ip, c.sign_in.hwid), Hashed(c.expected));
  }
}

TEST_F(IdentityServiceTest, AlternateAccountSearchIsOnePassOverAddressesThenHardwareIds) {
  // Ann -ip1- Bob; Ann -hw1- cat; cat -ip2- dan; Bob's own second row (ip3, hw3) and eve (ip3) hang
  // off a name reached only by the walk, so they stay out of Ann's search.
  Record({{"Ann", "ip1", "hw1"},
          {"Bob", "ip1", "hw2"},
          {"cat", "ip2", "hw1"},
          {"dan", "ip2", "hw4"},
          {"Bob", "ip3", "hw3"},
          {"eve", "ip3", "hw5"}});
  struct Case {
    const char* name;
    IdentitySet found;
    Texts expected;
  };
  const std::vector<Case> cases = {
      {"by name: addresses found through hardware ids are not walked",
       Service().FindAltsByName("Ann"),
       {{"Ann", "Bob", "cat"}, {"ip1", "ip2"}, {"hw1", "hw2"}}},
      {"hardware ids found by the address walk are walked too",
       Service().FindAltsByName("Bob"),
       {{"Ann", "Bob", "cat", "eve"}, {"ip1", "ip2", "ip3"}, {"hw1", "hw2", "hw3", "hw5"}}},
      {"by address",
       Service().FindAltsByIp(Sha256Hex("ip2")),
       {{"Ann", "cat", "dan"}, {"ip1", "ip2"}, {"hw1", "hw4"}}},
      {"by hardware id",
       Service().FindAltsByHwid(Sha256Hex("hw4")),
       {{"Ann", "cat", "dan"}, {"ip1", "ip2"}, {"hw1", "hw4"}}},
      {"by a hash of the clear text only", Service().FindAltsByIp("ip2"), {}},
      {"a name that never signed in is not added", Service().FindAltsByName("zed"), {}},
      {"letter case is another name", Service().FindAltsByName("ann"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.found, Hashed(c.expected));
  }
}

TEST_F(IdentityServiceTest, SqlLookingTextsAreStoredAndFoundVerbatim) {
  const std::string name = "x'); DROP TABLE relationships; --";
  Record({{name, "' OR '1'='1", "\"hw\""}});
  EXPECT_EQ(Service().FindAltsByName(name), Hashed({{name}, {"' OR '1'='1"}, {"\"hw\""}}));
  EXPECT_EQ(Service().FindAltsByName("' OR '1'='1"), IdentitySet{});
}

TEST(HardwareIdTextTest, BytesAreWrittenAsSignedTwoDigitHex) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{}, ""},       {{0x0A, 0xC3}, "0a-3d"}, {{0x00, 0x7F}, "007f"}, {{0xFF}, "-1"},
      {{0xF8}, "-8"}, {{0xF0}, "-10"},         {{0x80}, "-80"},        {{0x01, 0xFF, 0x10}, "01-110"},
  };
  for (const Case& c : cases) EXPECT_EQ(HardwareIdText(c.bytes), c.text);
  EXPECT_EQ(kAbsentHardwareIdText, "<none>");
}

TEST_F(IdentityServiceTest, SignInsFromSeveralThreadsAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kSignIns = 25;
  IdentityService& service = Service();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&service, t] {
      for (int i = 0; i < kSignIns; ++i) {
        // Every thread also records the one triple they all share.
        service.RecordRelationship("shared", "ip", "hw");
        service.RecordRelationship("p" + std::to_string(t), "ip", "hw" + std::to_string(i));
        service.FindAltsByIp(Sha256Hex("ip"));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(StoredRows().size(), 1u + kThreads * kSignIns);
  EXPECT_EQ(service.FindAltsByName("shared").usernames.size(), 1u + kThreads);
}

}  // namespace
}  // namespace vek::server
