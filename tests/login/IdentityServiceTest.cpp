// The identity store's reads, in a real SQLite file: one row per distinct sign-in, the identity set
// of a sign-in, the alternate-account search, and the hardware-id text whose hash is stored. The
// bounds of its rows are IdentityBoundsTest's.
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
#include "login/IdentityStoreTest.h"
#include "login/LoginLimits.h"

namespace vek::server {
namespace {
namespace identity_service_test {

using identity_test::Hashed;
using identity_test::Row;
using identity_test::Texts;

// The indices a file gets, whatever it held before.
const std::vector<std::string> kIndices{"relationships_hwid_index",        "relationships_hwid_name_index",
                                        "relationships_ip_hwid_index",     "relationships_ip_index",
                                        "relationships_ip_name_index",     "relationships_name_index",
                                        "relationships_name_nocase_index", "relationships_triple_index"};

// Adds nothing to the store fixture. Each test gets its own file in a fresh temp folder, and its
// service is opened on the first Service() call.
class IdentityServiceTest : public identity_test::IdentityStore {};

TEST_F(IdentityServiceTest, OneRowPerDistinctTripleWithHashedAddressAndHardwareId) {
  // The second sign-in repeats the first, so it adds no row. "ann" differs only in letter case and
  // still gets a row of its own, so stored names are compared by exact bytes. An empty hardware id
  // is stored as the hash of the empty text.
  Record({{"Ann", "10.0.0.1", "0a-3d"},
          {"Ann", "10.0.0.1", "0a-3d"},
          {"ann", "10.0.0.1", "0a-3d"},
          {"Ann", "10.0.0.2", "0a-3d"},
          {"Ann", "10.0.0.1", ""}});
  // A repeat of a triple already in the file adds no row, even after other rows were written in
  // between.
  Record({{"Ann", "10.0.0.1", "0a-3d"}});
  // StoredRows orders by id, so the rows appear in the order of each triple's first sign-in.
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
  // Destroying the service closes the file. The next Record opens a new service on the same path,
  // so the count of 2 shows the first row outlived the reopening.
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
  // "id INTEGER 1 1" means id is NOT NULL and the first primary-key column; the other three are
  // NOT NULL and outside the key.
  EXPECT_EQ(described,
            (std::vector<std::string>{"id INTEGER 1 1", "name TEXT 1 0", "ip TEXT 1 0", "hwid TEXT 1 0"}));
}

TEST_F(IdentityServiceTest, AFileWithAnExtraColumnKeepsItsRowsAndGetsItsIndices) {
  {
    // The inner scope closes this connection before the service opens the file.
    SQLite::Database database(Path(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    database.exec(
        "CREATE TABLE relationships (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, name TEXT NOT NULL, "
        "ip TEXT NOT NULL, hwid TEXT NOT NULL, seen INTEGER)");
    database.exec("INSERT INTO relationships (name, ip, hwid, seen) VALUES ('Ann', 'i', 'h', 5)");
  }
  Service();
  // Migration writes exactly this one line while the file is opened.
  EXPECT_EQ(log_.Lines(),
            std::vector<std::string>{
                "[info] MIGRATION: Migrated table 'relationships' - old excess columns removed"});
  // The old row keeps its texts as they were; "i" and "h" are not hashed again.
  EXPECT_EQ(StoredRows(), (std::vector<std::vector<std::string>>{{"Ann", "i", "h"}}));
  // FindAltsByIp is given a stored value, and "i" is that value here.
  EXPECT_EQ(Service().FindAltsByIp("i").usernames, std::set<std::string>{"Ann"});

  SQLite::Database database(Path(), SQLite::OPEN_READONLY);
  // origin 'c' keeps only indices made by CREATE INDEX, leaving out those SQLite makes for
  // constraints. ORDER BY name matches the alphabetical kIndices.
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
  Service();
  // A table that already has exactly the four columns needs no migration, so nothing is logged.
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{});
  EXPECT_EQ(StoredRows(), (std::vector<std::vector<std::string>>{{"Ann", "i", "h"}, {"Bob", "i", "g"}}));
  // Bob is found because he shares the address text "i" with Ann.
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
  // Each case names a sign-in and the clear texts of the set expected for it.
  struct Case {
    const char* name;
    Row sign_in;
    Texts expected;
  };
  // The set is made of every row that shares the sign-in's name, address or hardware id, with all
  // three columns of each such row. For cat, the rows are its own and Bob's (via hw-b), giving
  // names Bob and cat, addresses ip-a and ip-c, and hardware id hw-b. An unknown sign-in gives the
  // empty set: the sign-in itself is not added.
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
    // Hashed turns the clear addresses and hardware ids into the hashes the set holds.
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
  // Rows matching Ann, ip-a or hw-a give the names Ann, Bob, cat and dan, so names is 4 and
  // includes Ann herself. The other names are listed in byte order, so "Bob" comes before "cat".
  // listed caps the list: 5 still yields all 3, and 0 yields none, while the count stays 4.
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
  // The key stands for the whole set of the sign-in it came from.
  EXPECT_EQ(Service().ListIdentity(read.key), whole);
  // A payment matches names in any letter case, and only those of the set as the sign-in read it.
  EXPECT_TRUE(Service().HoldsNameIgnoringCase(read.key, "CAT"));
  EXPECT_TRUE(Service().HoldsNameIgnoringCase(read.key, "ann"));
  EXPECT_FALSE(Service().HoldsNameIgnoringCase(read.key, "EVE"));
  // fay joins the set only through a row written after the read.
  Record({{"fay", "ip-a", "hw-g"}});
  // The key keeps the set as it was when read, so later rows do not widen it.
  EXPECT_FALSE(Service().HoldsNameIgnoringCase(read.key, "Fay"));
  EXPECT_EQ(Service().ListIdentity(read.key), whole);
  // A new ReadSignIn reads the set again and picks up fay.
  EXPECT_TRUE(Service().HoldsNameIgnoringCase(Service().ReadSignIn("Ann", "ip-a", "hw-a", 0).key, "Fay"));
}

TEST_F(IdentityServiceTest, ANameHasSignedInFromAnAddressInAnyLetterCase) {
  Record({{"Ann", "ip-a", "hw-a"}, {"Bob", "ip-b", "hw-a"}});
  // The address is given in clear text, unlike FindAltsByIp, which takes a stored hash.
  EXPECT_TRUE(Service().HasSignedInFrom("Ann", "ip-a"));
  EXPECT_TRUE(Service().HasSignedInFrom("aNN", "ip-a"));
  EXPECT_FALSE(Service().HasSignedInFrom("Ann", "ip-b"));
  // A shared hardware id does not count: Bob never signed in from ip-a.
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
  // Every search here runs after all the rows are recorded. For Ann: her row gives ip1 and hw1.
  // Walking ip1 reaches Bob's row, adding hw2. Walking hw1 and hw2 reaches cat, adding ip2. ip2 is
  // not walked again, so dan is left out, and so are Bob's ip3 row and eve. By hw4: dan's row
  // gives ip2, walking ip2 reaches cat's hw1, and walking hw1 reaches Ann's ip1.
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
  // The name, address and hardware id are passed as plain values and come back byte for byte.
  const std::string name = "x'); DROP TABLE relationships; --";
  Record({{name, "' OR '1'='1", "\"hw\""}});
  EXPECT_EQ(Service().FindAltsByName(name), Hashed({{name}, {"' OR '1'='1"}, {"\"hw\""}}));
  // The address text searched as a name finds nothing, so a value matches only in its own column.
  EXPECT_EQ(Service().FindAltsByName("' OR '1'='1"), IdentitySet{});
}

TEST_F(IdentityServiceTest, ASignInCountsNamesThatDifferOnlyInLetterCaseOnce) {
  // One player signed in as tgt and as TGT (accounts match names in any letter case), another as
  // Alt and as ALT, each beside the sign-in's address or machine; bob once.
  Record({{"tgt", "ip-a", "hw-a"},
          {"Alt", "ip-a", "hw-b"},
          {"ALT", "ip-c", "hw-a"},
          {"bob", "ip-a", "hw-x"},
          {"TGT", "ip-a", "hw-a"}});
  struct Case {
    const char* name;
    std::string username;
    std::size_t names;
    std::vector<std::string> first_others;
  };
  // The matching rows hold tgt, Alt, ALT, bob and TGT; folded by letter case they are 3 names. The
  // sign-in's own name is left out of the list in any case, even as "Tgt", which was never stored.
  // Each other name is shown in the form that sorts first by bytes: ALT before Alt, TGT before
  // tgt.
  for (const Case& c : std::vector<Case>{{"as TGT", "TGT", 3, {"ALT", "bob"}},
                                         {"as tgt", "tgt", 3, {"ALT", "bob"}},
                                         {"as Tgt, a form never stored", "Tgt", 3, {"ALT", "bob"}},
                                         {"as bob", "bob", 3, {"ALT", "TGT"}}}) {
    SCOPED_TRACE(c.name);
    const SignInIdentity read = Service().ReadSignIn(c.username, "ip-a", "hw-a", 5);
    EXPECT_EQ(read.names, c.names);
    EXPECT_EQ(read.first_other_names, c.first_others);
  }
}

TEST(HardwareIdTextTest, BytesAreWrittenAsSignedTwoDigitHex) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string text;
  };
  // A byte below 0x80 is written as two zero-padded digits. A byte from 0x80 up is taken as signed
  // and written as a minus sign and its magnitude, unpadded. For example, 0xC3 is 195 - 256 = -61,
  // written "-3d", and 0xFF is "-1".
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
    // Each thread uses its own name, p plus the thread number, and a new hardware id on each turn.
    // That makes 4 × 25 distinct triples, plus one shared triple.
    threads.emplace_back([&service, t] {
      for (int i = 0; i < kSignIns; ++i) {
        // Every thread also records the one triple they all share.
        service.RecordRelationship("shared", "ip", "hw");
        service.RecordRelationship("p" + std::to_string(t), "ip", "hw" + std::to_string(i));
        // Sign-ins that arrive together share a commit, but none returns before its own row is in.
        EXPECT_TRUE(service.GetIdentitySet("p" + std::to_string(t), "nowhere", "nowhere")
                        .hwid_hashes.contains(Sha256Hex("hw" + std::to_string(i))));
        // An address search runs alongside the writes of the other threads; its result is not
        // checked.
        service.FindAltsByIp(Sha256Hex("ip"));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Racing writes of the shared triple still leave one row: 1 + 4 × 25 = 101.
  EXPECT_EQ(StoredRows().size(), 1u + kThreads * kSignIns);
  // The shared row's address reaches every thread's rows, giving shared plus p0 to p3.
  EXPECT_EQ(service.FindAltsByName("shared").usernames.size(), 1u + kThreads);
}

}  // namespace identity_service_test
}  // namespace
}  // namespace vek::server
