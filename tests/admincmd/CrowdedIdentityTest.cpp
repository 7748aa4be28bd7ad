// /alts and /ban of an identity on crowded shared addresses (a carrier's, where thousands of players
// share one address), seeded straight into the identity file: each reply line stays short, and the
// ban's records are all written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "admincmd/CommandTestServer.h"
#include "core/BanType.h"
#include "core/Sha256Hex.h"
#include "login/BanService.h"
#include "support/PlayerComponents.h"
#include "support/RelationshipRows.h"
#include "testclient/TestClient.h"

namespace vek::test {
namespace {
namespace crowded_identity_test {

using Lines = std::vector<std::string>;

constexpr int kAddresses = 2;
constexpr int kNamesPerAddress = 2500;
constexpr int kOthers = kAddresses * kNamesPerAddress;
// Names a reply line lists, and the room one name of at most 64 bytes takes there.
constexpr std::size_t kListed = 50;
constexpr std::size_t kMaxReplyLine = 200 + kListed * (64 + 2);

std::string Other(int i) {
  return fmt::format("n{:04}", i);
}

class CrowdedIdentity : public ::testing::Test {
 protected:
  CrowdedIdentity() {
    // villain signed in once at each carrier address, where each of the others signed in once on a
    // machine of its own.
    RelationshipRows rows(server_.Folder() / "identity.sqlite");
    for (int address = 0; address < kAddresses; ++address) {
      const std::string ip = "carrier-" + std::to_string(address);
      rows.Add("villain", ip, "villains-machine");
      for (int i = address * kNamesPerAddress; i < (address + 1) * kNamesPerAddress; ++i) {
        rows.Add(Other(i), ip, "machine-" + Other(i));
      }
    }
    rows.Commit();
  }

  ChatTestServer::Client Admin() {
    auto admin = server_.Chat().Connect("admin", PlayerComponents::Admin());
    // A walk of thousands of names takes a while on a loaded machine.
    admin.tcp->SetTimeout(std::chrono::minutes(2));
    return admin;
  }

  // The first names of the others as a reply lists them, and the tail that counts the rest.
  static std::string Listed(const std::string& more) {
    std::vector<std::string> first;
    for (std::size_t i = 0; i < kListed; ++i) first.push_back(Other(static_cast<int>(i)));
    return fmt::format("{}, ... and {} more", fmt::join(first, ", "), more);
  }

  CommandTestServer server_;
};

TEST_F(CrowdedIdentity, AltsListsTheCountAndTheFirstNames) {
  auto admin = Admin();
  const Lines answer = server_.Answer(admin, "/alts villain");
  EXPECT_EQ(answer, Lines{"Player 'villain' has 5000 alts: [" + Listed("4,950") + "]"});
  for (const std::string& line : answer) EXPECT_LE(line.size(), kMaxReplyLine);
}

TEST_F(CrowdedIdentity, BanWritesEveryRecordAndListsTheFirstNames) {
  auto admin = Admin();
  // Every name, both addresses and every machine.
  const std::size_t records = (kOthers + 1) + kAddresses + (kOthers + 1);
  const Lines answer = server_.Answer(admin, "/ban villain spam");
  EXPECT_EQ(answer, (Lines{fmt::format("Succesfully performed IS/Dravlok on identity 'villain' - {} ban "
                                       "records added",
                                       records),
                           "Names banned: [" + Listed("4,951") + "]"}));
  for (const std::string& line : answer) EXPECT_LE(line.size(), kMaxReplyLine);
  EXPECT_EQ(server_.Bans().GetAllBans().size(), records);
  for (const std::string& name : {std::string("villain"), Other(0), Other(kOthers - 1)}) {
    EXPECT_EQ(server_.Bans().GetActiveBansOfType(BanType::Username, name).size(), 1u) << name;
  }
  EXPECT_EQ(
      server_.Bans().GetActiveBansOfType(BanType::HWID, Sha256Hex("machine-" + Other(kOthers - 1))).size(),
      1u);
}

// Lifted as many records to a transaction as the ban wrote: every one of them, and nothing stays
// in force.
TEST_F(CrowdedIdentity, UnbanLiftsEveryRecordTheBanWrote) {
  auto admin = Admin();
  const std::size_t records = (kOthers + 1) + kAddresses + (kOthers + 1);
  server_.Answer(admin, "/ban villain spam");
  EXPECT_EQ(server_.Answer(admin, "/unban villain"),
            (Lines{fmt::format("Success: removed {} ban record(s)", records),
                   "Names let back in: [" + Listed("4,951") + "]"}));
  EXPECT_EQ(server_.Bans().GetAllBans().size(), records);
  for (const server::BanRecord& record : server_.Bans().GetAllBans())
    EXPECT_FALSE(record.permanent) << record.target;
}

}  // namespace crowded_identity_test
}  // namespace
}  // namespace vek::test
