// The career check of a spawn and the profile a despawn sends, against a whole server and the
// fake career backend.
#include <gtest/gtest.h>

#include <string>

#include "career/CareerServer.h"
#include "testclient/SignIn.h"
#include "wire/packets/career.h"
#include "wire/packets/carsync.h"

namespace vek::test {
namespace {
namespace career_spawn_test {

constexpr std::uint32_t kModelHash = 0x1234abcd;
// How a model without a fingerprint is named, and so how the career must know it.
const std::string kModelName = "<0x1234abcd>";

struct SpawnCase {
  const char* name;
  std::uint32_t claimed_cid;
  std::int32_t selected_cid;
  bool stays;
  bool selects;  // the backend is told to select the claimed car
};

void PrintTo(const SpawnCase& c, std::ostream* os) {
  *os << c.name;
}

class CareerSpawn : public testing::TestWithParam<SpawnCase> {};

bool SelectRequested(const FakeCareerBackend& fake) {
  const auto journal = fake.Journal();
  return std::any_of(journal.begin(), journal.end(), [](const FakeCareerRequest& r) {
    return r.method == "PUT" && r.target.find("/selected_career_vehicle") != std::string::npos;
  });
}

TEST_P(CareerSpawn, IsCheckedAgainstTheOwnedCars) {
  const auto& c = GetParam();
  CareerServer server([&](server::CoreServerConfig&, FakeCareerBackend& fake) {
    fake.Update([&](FakeCareerStore& store) {
      auto& player = store.AddPlayer("driver");
      player.cars = {{7, kModelName, std::vector<std::uint8_t>(408)},
                     {8, "other_model", std::vector<std::uint8_t>(408)}};
      player.selected_cid = c.selected_cid;
    });
  });
  auto client = server.Connect();
  testclient::SignIn(*client, "driver");
  AwaitPacket<packets::career::ProfileDetails>(*client);
  client->Send(packets::carsync::PlayerSpawned{kModelHash, {}, std::nullopt, c.claimed_cid});
  if (!c.stays) {
    EXPECT_TRUE(server.WaitForLogLine("Vehicle " + kModelName + " not found in career")) << server.Log();
    EXPECT_TRUE(client->WaitClosed());
    return;
  }
  // A despawn's profile comes after the spawn's check on the player's career queue.
  client->Send(packets::carsync::PlayerDespawned{});
  AwaitPacket<packets::career::EnableOnlineCareer>(*client);
  AwaitPacket<packets::career::ProfileDetails>(*client);
  EXPECT_EQ(SelectRequested(server.Career()), c.selects);
}

INSTANTIATE_TEST_SUITE_P(Career, CareerSpawn,
                         testing::Values(SpawnCase{"owned_and_selected", 7, 7, true, false},
                                         SpawnCase{"owned_not_selected", 7, 8, true, true},
                                         SpawnCase{"other_model_under_that_id", 8, 8, false, false},
                                         SpawnCase{"not_owned", 9, 7, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace career_spawn_test
}  // namespace
}  // namespace vek::test
