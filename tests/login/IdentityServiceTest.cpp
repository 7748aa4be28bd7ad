// Identity relationships in a real SQLite file: one row per distinct sign-in, the identity set of
// a sign-in, the alternate-account search, and the hardware-id text whose hash is stored.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/Sha256Hex.h"
#include "login/HardwareIdText.h"
#include "login/IdentityService.h"
#include "login/LoginLimits.h"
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

// The indices a file gets, whatever it held before.
const std::vector<std::string> kIndices{"relationships_hwid_index",        "relationships_hwid_name_index",
                                        "relationships_ip_hwid_index",     "relationships_ip_index",
                                        "relationships_ip_name_index",     "relationships_name_index",
                                        "relationships_name_nocase_index", "relationships_triple_index"};

class IdentityServiceTest : public ::testing::Test {
 protected:
  std::string Path() const { return (folder_.path() / "identity.sqlite").string(); }

  IdentityService& Service(const IdentityBounds& bounds = {}) {
    if (!service_) service_ = std::make_unique<IdentityService>(IdentityConfig{Path()}, bounds);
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
  EXPECT_EQ(names, kIndices);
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
  EXPECT_EQ(names, kIndices);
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

TEST_F(IdentityServiceTest, ASignInShowsTheCountAndFirstNamesOfItsSetAndAnswersForItsWholeSet) {
  // Bob and cat share Ann's address, dan her hardware id; Ann also has a row elsewhere, whose
  // address and hardware id count, and so does eve there, who is two steps away.
  Record({{"cat", "ip-a", "hw-c"},
          {"Bob", "ip-a", "hw-b"},
          {"dan", "ip-d", "hw-a"},
          {"Bob", "ip-a", "hw-a"},
          {"Ann", "ip-e", "hw-e"},
          {"eve", "ip-e", "hw-f"},
          {"Ann", "ip-a", "hw-a"}});
  struct Case {
    const char* name;
    std::size_t listed;
    std::vector<std::string> first_others;
  };
  for (const Case& c : std::vector<Case>{{"all listed, in byte order", 5, {"Bob", "cat", "dan"}},
                                         {"the first two", 2, {"Bob", "cat"}},
                                         {"none listed", 0, {}}}) {
    SCOPED_TRACE(c.name);
    const SignInIdentity read = Service().ReadSignIn("Ann", "ip-a", "hw-a", c.listed);
    EXPECT_EQ(read.names, 4u);
    EXPECT_EQ(read.first_other_names, c.first_others);
  }

  const SignInIdentity read = Service().ReadSignIn("Ann", "ip-a", "hw-a", 0);
  const IdentitySet whole = Service().GetIdentitySet("Ann", "ip-a", "hw-a");
  EXPECT_EQ(Service().ListIdentity(read.key), whole);
  // A payment matches names in any letter case, and only those of the set as the sign-in read it.
  EXPECT_TRUE(Service().HoldsNameIgnoringCase(read.key, "CAT"));
  EXPECT_TRUE(Service().HoldsNameIgnoringCase(read.key, "ann"));
  EXPECT_FALSE(Service().HoldsNameIgnoringCase(read.key, "EVE"));
  Record({{"fay", "ip-a", "hw-g"}});
  EXPECT_FALSE(Service().HoldsNameIgnoringCase(read.key, "Fay"));
  EXPECT_EQ(Service().ListIdentity(read.key), whole);
  EXPECT_TRUE(Service().HoldsNameIgnoringCase(Service().ReadSignIn("Ann", "ip-a", "hw-a", 0).key, "Fay"));
}

TEST_F(IdentityServiceTest, ANameHasSignedInFromAnAddressInAnyLetterCase) {
  Record({{"Ann", "ip-a", "hw-a"}, {"Bob", "ip-b", "hw-a"}});
  EXPECT_TRUE(Service().HasSignedInFrom("Ann", "ip-a"));
  EXPECT_TRUE(Service().HasSignedInFrom("aNN", "ip-a"));
  EXPECT_FALSE(Service().HasSignedInFrom("Ann", "ip-b"));
  EXPECT_FALSE(Service().HasSignedInFrom("Bob", "ip-a"));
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

// The rows of a sequence of sign-ins from first on, as the table holds them.
std::vector<std::vector<std::string>> HashedRows(const std::vector<Row>& rows, std::size_t first) {
  std::vector<std::vector<std::string>> hashed;
  for (std::size_t i = first; i < rows.size(); ++i) {
    hashed.push_back({rows[i].name, Sha256Hex(rows[i].ip), Sha256Hex(rows[i].hwid)});
  }
  return hashed;
}

TEST_F(IdentityServiceTest, ANameKeepsItsFirstAndNewestMachinesAndAddressesAndItsAltsStayRight) {
  const std::int64_t kSignIns = kMaxIdentityRowsPerName + 8;
  struct Case {
    const char* name;
    std::string (*ip)(std::int64_t);
    std::string (*hwid)(std::int64_t);
    // Bob once shared Ann's first machine or address.
    Row bob;
  };
  const std::vector<Case> cases = {
      {"a new machine each time",
       [](std::int64_t) { return std::string("ip-home"); },
       [](std::int64_t i) { return "hw" + std::to_string(i); },
       {"Bob", "ip-bob", "hw0"}},
      {"a new address each time",
       [](std::int64_t i) { return "ip" + std::to_string(i); },
       [](std::int64_t) { return std::string("hw-home"); },
       {"Bob", "ip0", "hw-bob"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    std::filesystem::remove(Path());
    Record({c.bob});
    std::vector<Row> ann;
    for (std::int64_t i = 0; i < kSignIns; ++i) ann.push_back({"Ann", c.ip(i), c.hwid(i)});
    Record(ann);

    // The name's first rows stay; those after them make room, oldest first.
    const auto first = static_cast<std::size_t>(kFirstIdentityRowsPerName);
    const auto dropped = static_cast<std::size_t>(kSignIns - kMaxIdentityRowsPerName);
    std::vector<Row> kept(ann.begin(), ann.begin() + static_cast<std::ptrdiff_t>(first));
    kept.insert(kept.end(), ann.begin() + static_cast<std::ptrdiff_t>(first + dropped), ann.end());
    std::vector<Row> all{c.bob};
    all.insert(all.end(), kept.begin(), kept.end());
    EXPECT_EQ(StoredRows(), HashedRows(all, 0)) << "Ann's first and newest rows stay, Bob's own too";

    Texts of_ann{{"Ann"}, {}, {}};
    for (const Row& row : kept) {
      of_ann.ips.insert(row.ip);
      of_ann.hwids.insert(row.hwid);
    }
    Texts with_bob = of_ann;
    with_bob.names.insert(c.bob.name);
    with_bob.ips.insert(c.bob.ip);
    with_bob.hwids.insert(c.bob.hwid);
    EXPECT_EQ(Service().FindAltsByName("Ann"), Hashed(with_bob));
    EXPECT_EQ(Service().FindAltsByName("Bob").usernames, (std::set<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(Service().GetIdentitySet("Ann", ann.back().ip, ann.back().hwid), Hashed(of_ann));
  }
}

TEST_F(IdentityServiceTest, ANameKeepsTheRowsThatLinkItToAnotherWhileItsMachineIdsChurn) {
  // alt plays on its own machine; villain signs in on it once, then many times with machine ids
  // never seen before (any client may send them), one more than the name's bound.
  const Row alt{"alt", "ip-alt", "hw-alt"};
  struct Case {
    const char* name;
    // villain's rows before the one on alt's machine.
    std::vector<Row> before;
    Row on_alts_machine;
    // The address the new machine ids sign in from.
    std::string churn_ip;
  };
  std::vector<Row> ten_rows_at_home;
  for (int i = 0; i < 10; ++i)
    ten_rows_at_home.push_back({"villain", "ip-villain", "hw-own" + std::to_string(i)});
  const std::vector<Case> cases = {
      {"the name's first row, churned from its own address",
       {},
       {"villain", "ip-villain", "hw-alt"},
       "ip-villain"},
      {"the name's first row, churned from another address (refused sign-ins)",
       {},
       {"villain", "ip-villain", "hw-alt"},
       "ip-elsewhere"},
      {"a later row, the name's only one from alt's address",
       ten_rows_at_home,
       {"villain", "ip-alt", "hw-alt"},
       "ip-villain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    std::filesystem::remove(Path());
    Record({alt});
    Record(c.before);
    Record({c.on_alts_machine});
    std::vector<Row> churn;
    for (std::int64_t i = 0; i <= kMaxIdentityRowsPerName; ++i) {
      churn.push_back({"villain", c.churn_ip, "hw-churn" + std::to_string(i)});
    }
    Record(churn);

    const IdentitySet found = Service().FindAltsByName("villain");
    EXPECT_TRUE(found.usernames.contains("alt"));
    EXPECT_TRUE(found.hwid_hashes.contains(Sha256Hex("hw-alt")));
    EXPECT_TRUE(Service().FindAltsByName("alt").usernames.contains("villain"));
    // The churn's own newest rows are kept too, and the name stays within its bound.
    EXPECT_TRUE(found.hwid_hashes.contains(Sha256Hex(churn.back().hwid)));
    std::size_t villain_rows = 0;
    for (const auto& row : StoredRows()) villain_rows += row[0] == "villain" ? 1 : 0;
    EXPECT_EQ(villain_rows, static_cast<std::size_t>(kMaxIdentityRowsPerName));
  }
}

TEST_F(IdentityServiceTest, AnAddressAHardwareIdAndTheWholeTableKeepTheirFirstAndNewestRows) {
  const IdentityBounds bounds{.per_name = 3,
                              .per_address = 4,
                              .per_hardware_id = 5,
                              .in_all = 6,
                              .first_of_name = 1,
                              .first_of_address = 1,
                              .first_of_hardware_id = 2,
                              .first_in_all = 3};
  constexpr int kSignIns = 10;
  struct Case {
    const char* name;
    Row (*sign_in)(int);
    // The sign-ins whose rows stay, in their order.
    std::vector<std::size_t> kept;
    // The names the newest sign-in's set holds.
    std::set<std::string> linked;
  };
  const std::vector<Case> cases = {
      {"many names at one address",
       [](int i) {
         return Row{"n" + std::to_string(i), "lan", "hw" + std::to_string(i)};
       },
       {0, 7, 8, 9},
       {"n0", "n7", "n8", "n9"}},
      {"many names on one machine",
       [](int i) {
         return Row{"n" + std::to_string(i), "ip" + std::to_string(i), "cafe"};
       },
       {0, 1, 7, 8, 9},
       {"n0", "n1", "n7", "n8", "n9"}},
      {"many names, addresses and machines",
       [](int i) {
         return Row{"n" + std::to_string(i), "ip" + std::to_string(i), "hw" + std::to_string(i)};
       },
       {0, 1, 2, 7, 8, 9},
       {"n9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    std::filesystem::remove(Path());
    std::vector<Row> rows;
    for (int i = 0; i < kSignIns; ++i) rows.push_back(c.sign_in(i));
    Service(bounds);
    Record(rows);
    std::vector<Row> kept;
    for (std::size_t i : c.kept) kept.push_back(rows[i]);
    EXPECT_EQ(StoredRows(), HashedRows(kept, 0));
    // The newest sign-in still finds every name the store kept beside it, and no other.
    EXPECT_EQ(Service().GetIdentitySet(rows.back().name, rows.back().ip, rows.back().hwid).usernames,
              c.linked);
  }
}

TEST_F(IdentityServiceTest, AFileOverTheBoundKeepsItsRowsUntilANewOneComes) {
  std::vector<Row> rows;
  for (int i = 0; i < 10; ++i) rows.push_back({"n" + std::to_string(i), "ip" + std::to_string(i), "hw"});
  Record(rows);
  service_.reset();
  IdentityBounds six_in_all;
  six_in_all.in_all = 6;
  six_in_all.first_in_all = 3;
  Service(six_in_all);
  EXPECT_EQ(StoredRows(), HashedRows(rows, 0));
  // The store counts the rows it opened with: one more makes five go, the oldest after the file's
  // first three.
  const auto stored = [&rows](const std::vector<std::size_t>& kept) {
    std::vector<Row> picked;
    for (std::size_t i : kept) picked.push_back(rows[i]);
    return HashedRows(picked, 0);
  };
  rows.push_back({"n10", "ip10", "hw"});
  Record({rows.back()});
  EXPECT_EQ(StoredRows(), stored({0, 1, 2, 8, 9, 10}));
  service_.reset();
  rows.push_back({"n11", "ip11", "hw"});
  Service(six_in_all);
  Record({rows.back()});
  EXPECT_EQ(StoredRows(), stored({0, 1, 2, 9, 10, 11}));
}

TEST_F(IdentityServiceTest, RowsThatTakeTheOldOnesPlacesLeaveTheFileItsSize) {
  IdentityBounds bounds;
  bounds.in_all = 200;
  IdentityService& service = Service(bounds);
  // Every sign-in a new name, address and machine, from several threads so that they share commits.
  const auto sign_in = [&service](int first, int count) {
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&service, first, count, t] {
        for (int i = first + t; i < first + count; i += kThreads) {
          const std::string n = std::to_string(i);
          service.RecordRelationship("n" + n, "ip" + n, "hw" + n);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  };
  sign_in(0, 200);
  const auto full = std::filesystem::file_size(Path());
  sign_in(200, 400);
  EXPECT_EQ(StoredRows().size(), 200u);
  // Rows in pages of their own would make it three times the size; the dropped ones' are used again.
  EXPECT_LE(std::filesystem::file_size(Path()), full + full / 4);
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
        // Sign-ins that arrive together share a commit, but none returns before its own row is in.
        EXPECT_TRUE(service.GetIdentitySet("p" + std::to_string(t), "nowhere", "nowhere")
                        .hwid_hashes.contains(Sha256Hex("hw" + std::to_string(i))));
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
