// The identity store's bounds, in a real SQLite file: past the rows a name, an address, a hardware
// id or the whole table may hold, which rows make room and which stay, and what the alternate-account
// search still finds afterwards.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/Sha256Hex.h"
#include "login/IdentityService.h"
#include "login/IdentityStoreTest.h"
#include "login/LoginLimits.h"

namespace vek::server {
namespace {
namespace identity_bounds_test {

using identity_test::Hashed;
using identity_test::HashedRows;
using identity_test::Row;
using identity_test::Texts;

class IdentityBoundsTest : public identity_test::IdentityStore {};

TEST_F(IdentityBoundsTest, ANameKeepsItsFirstAndNewestMachinesAndAddressesAndItsAltsStayRight) {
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

TEST_F(IdentityBoundsTest, ANameKeepsTheRowsThatLinkItToAnotherWhileItsMachineIdsChurn) {
  // alt plays on its own machine; villain signs in on it once, then many times with machine ids
  // never seen before (any client may send them), one more than the name's bound.
  const Row alt{"alt", "ip-alt", "hw-alt"};
  struct Case {
    const char* name;
    // villain's rows before the one on alt's machine.
    std::vector<Row> before;
    Row on_alts_machine;
    // The address the new machine ids sign in from; empty: a new address each time.
    std::string churn_ip;
  };
  const auto rows_at_home = [](int count) {
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) rows.push_back({"villain", "ip-villain", "hw-own" + std::to_string(i)});
    return rows;
  };
  const std::vector<Row> ten_rows_at_home = rows_at_home(10);
  // The name's first rows all taken: the row on alt's machine is the first that may make room.
  const std::vector<Row> first_rows_at_home = rows_at_home(static_cast<int>(kFirstIdentityRowsPerName));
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
      {"a later row on alt's machine, churned from the address it was made at",
       first_rows_at_home,
       {"villain", "ip-cafe", "hw-alt"},
       "ip-cafe"},
      {"a later row on alt's machine at home, churned from new addresses",
       first_rows_at_home,
       {"villain", "ip-villain", "hw-alt"},
       ""},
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
      const std::string n = std::to_string(i);
      churn.push_back({"villain", c.churn_ip.empty() ? "ip-new" + n : c.churn_ip, "hw-churn" + n});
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

TEST_F(IdentityBoundsTest, PastTheLinksShareTheOldestLinkGoesAndTheSignInsOwnRowStays) {
  // Past villain's first row, every row links him to another name, each by its address or its
  // machine; the one row on two names' machines (b's and c's) is the name's only link to b. The
  // links may keep two of the three later rows.
  const IdentityBounds bounds{.per_name = 4, .first_of_name = 1, .links_of_name = 2};
  Service(bounds);
  const std::vector<Row> others{{"a", "ip-a", "hw-a"}, {"b", "ip-b", "hw-b"}, {"c", "ip-c", "hw-b"}};
  const std::vector<Row> villain{{"villain", "ip-home", "hw-home"},
                                 {"villain", "ip-a", "hw-1"},
                                 {"villain", "ip-2", "hw-b"},
                                 {"villain", "ip-c", "hw-3"}};
  Record(others);
  Record(villain);
  const Row new_address{"villain", "ip-new", "hw-new"};
  const Row first_rows_address{"villain", "ip-home", "hw-new2"};
  const Row on_bs_address{"villain", "ip-b", "hw-new3"};
  struct Case {
    const char* name;
    Row sign_in;
    // villain's rows afterwards, in their order.
    std::vector<Row> kept;
  };
  const std::vector<Case> cases = {
      {"a new machine at a new address: the oldest of three links goes",
       new_address,
       {villain[0], villain[2], villain[3], new_address}},
      {"a new machine at the first row's address: the links are within their share, the older own row goes",
       first_rows_address,
       {villain[0], villain[2], villain[3], first_rows_address}},
      {"a new machine on another name's address: a link of its own, the oldest link goes",
       on_bs_address,
       {villain[0], villain[3], first_rows_address, on_bs_address}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record({c.sign_in});
    std::vector<Row> expected = others;
    expected.insert(expected.end(), c.kept.begin(), c.kept.end());
    EXPECT_EQ(StoredRows(), HashedRows(expected, 0));
  }
  EXPECT_EQ(Service().FindAltsByName("villain").usernames, (std::set<std::string>{"b", "c", "villain"}));
}

TEST_F(IdentityBoundsTest, LinksMadeWithOtherNamesMachineIdsOrAddressesNeverPushOutANamesOwnNewSignIn) {
  // villain's first rows are made; then every row he adds links him to another name, as many as his
  // bound has room for: an alt's machine ids that he sends himself (any client may send them), or
  // carrier addresses that crowds share. Then he signs in from a new home with his own machine, a
  // few times, and afterwards adds as many links again.
  const auto n = [](std::int64_t i) { return std::to_string(i); };
  constexpr std::int64_t kLater = kMaxIdentityRowsPerName - kFirstIdentityRowsPerName;
  struct Case {
    const char* name;
    // The i-th row of the other names and the i-th of villain's own that links him to them.
    Row (*other)(std::int64_t);
    Row (*linked)(std::int64_t);
  };
  const std::vector<Case> cases = {
      {"an alt's machine ids reused",
       [](std::int64_t i) {
         return Row{"alt" + std::to_string(i / kLater), "ip-alt", "hw-alt" + std::to_string(i)};
       },
       [](std::int64_t i) {
         return Row{"villain", "ip-old", "hw-alt" + std::to_string(i)};
       }},
      {"every address a carrier's that others share",
       [](std::int64_t i) {
         return Row{"crowd" + std::to_string(i), "ip-carrier" + std::to_string(i),
                    "hw-crowd" + std::to_string(i)};
       },
       [](std::int64_t i) {
         return Row{"villain", "ip-carrier" + std::to_string(i), "hw-phone"};
       }},
  };
  const Row home{"villain", "ip-home", "hw-mine"};
  const auto rows_of = [this](std::size_t column, const std::string& value) {
    std::size_t count = 0;
    for (const auto& row : StoredRows()) count += row[column] == value ? 1 : 0;
    return count;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    std::filesystem::remove(Path());
    for (std::int64_t i = 0; i < kFirstIdentityRowsPerName; ++i)
      Record({{"villain", "ip-old", "hw-own" + n(i)}});
    for (std::int64_t round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "links, then the new home" : "as many links again");
      const std::int64_t from = round * kLater;
      for (std::int64_t i = from; i < from + kLater; ++i) Record({c.other(i)});
      for (std::int64_t i = from; i < from + kLater; ++i) Record({c.linked(i)});
      for (int i = 0; round == 0 && i < 5; ++i) Record({home});

      EXPECT_EQ(rows_of(1, Sha256Hex(home.ip)), 1u);
      EXPECT_EQ(rows_of(2, Sha256Hex(home.hwid)), 1u);
      EXPECT_EQ(rows_of(0, "villain"), static_cast<std::size_t>(kMaxIdentityRowsPerName));
      // A new account at that home, or on that machine, is found beside villain; villain is found
      // beside the name of his newest link.
      EXPECT_TRUE(Service().GetIdentitySet("newbie", home.ip, "hw-newbie").usernames.contains("villain"));
      EXPECT_TRUE(Service().GetIdentitySet("newbie", "ip-newbie", home.hwid).usernames.contains("villain"));
      EXPECT_TRUE(Service().FindAltsByName("villain").usernames.contains(c.other(from + kLater - 1).name));
    }
  }
}

TEST_F(IdentityBoundsTest, AtTheServersOwnBoundsTheLinksKeepTheirShareAndTheNamesOwnSignInsTheRest) {
  // At the bounds the server runs with: villain's first rows are made, then as many rows as his
  // bound has room for that each link him to another name (an address an alt used), then as many
  // sign-ins again from his new home, each on a machine of its own (a household's, or a machine id
  // that changes).
  const auto n = [](std::int64_t i) { return std::to_string(i); };
  constexpr std::int64_t kLater = kMaxIdentityRowsPerName - kFirstIdentityRowsPerName;
  std::vector<Row> first, links, own;
  for (std::int64_t i = 0; i < kFirstIdentityRowsPerName; ++i)
    first.push_back({"villain", "ip-old", "hw-own" + n(i)});
  for (std::int64_t i = 0; i < kLater; ++i) {
    Record({{"alt" + n(i), "ip-alt" + n(i), "hw-alt" + n(i)}});
    links.push_back({"villain", "ip-alt" + n(i), "hw-phone"});
  }
  for (std::int64_t i = 0; i < kLater; ++i) own.push_back({"villain", "ip-home", "hw-mine" + n(i)});
  Record(first);
  Record(links);
  Record(own);

  // The first rows stay; of the later ones, the newest links fill their share, half the name's
  // bound (16, as the README says), and the newest of his own sign-ins the rest.
  constexpr std::ptrdiff_t kLinksShare = kMaxIdentityRowsPerName / 2;
  const auto own_kept = static_cast<std::ptrdiff_t>(kLater) - kLinksShare;
  std::vector<Row> kept = first;
  kept.insert(kept.end(), links.end() - kLinksShare, links.end());
  kept.insert(kept.end(), own.end() - own_kept, own.end());
  std::vector<std::vector<std::string>> villains;
  for (const auto& row : StoredRows()) {
    if (row[0] == "villain") villains.push_back(row);
  }
  EXPECT_EQ(villains, HashedRows(kept, 0));
  // A newcomer on any of the machines his own share keeps is found beside him.
  for (auto row = own.end() - own_kept; row != own.end(); ++row) {
    EXPECT_TRUE(Service().GetIdentitySet("newbie", "ip-newbie", row->hwid).usernames.contains("villain"))
        << row->hwid;
  }
}

TEST_F(IdentityBoundsTest, ANamesBoundHoldsForTheNameInEveryLetterCaseTogether) {
  // Accounts match names in any letter case: one account signs in as abcdefgh, Abcdefgh, aBcdefgh,
  // ... (128 forms), each time on a new machine.
  const Row other{"other", "ip-other", "hw-other"};
  Record({other});
  std::vector<Row> forms;
  for (int i = 0; i < 128; ++i) {
    std::string name = "abcdefgh";
    for (std::size_t letter = 0; letter < 7; ++letter) {
      if ((i >> letter) & 1) name[letter] = static_cast<char>(name[letter] - 'a' + 'A');
    }
    forms.push_back({name, "ip-home", "hw" + std::to_string(i)});
  }
  Record(forms);

  // The name's first rows stay, whatever their letter case, and its newest ones.
  std::vector<Row> kept{other};
  const auto first = static_cast<std::ptrdiff_t>(kFirstIdentityRowsPerName);
  const auto newest = static_cast<std::ptrdiff_t>(kMaxIdentityRowsPerName - kFirstIdentityRowsPerName);
  kept.insert(kept.end(), forms.begin(), forms.begin() + first);
  kept.insert(kept.end(), forms.end() - newest, forms.end());
  EXPECT_EQ(StoredRows(), HashedRows(kept, 0));
  EXPECT_EQ(Service().NameRowsIgnoringCase("ABCDEFGH").usernames.size(),
            static_cast<std::size_t>(kMaxIdentityRowsPerName));
}

TEST_F(IdentityBoundsTest, AnAddressAHardwareIdAndTheWholeTableKeepTheirFirstAndNewestRows) {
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

TEST_F(IdentityBoundsTest, AFileOverTheBoundKeepsItsRowsUntilANewOneComes) {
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

TEST_F(IdentityBoundsTest, RowsThatTakeTheOldOnesPlacesLeaveTheFileItsSize) {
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

}  // namespace identity_bounds_test
}  // namespace
}  // namespace vek::server
