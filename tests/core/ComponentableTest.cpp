// The component container: every operation on an absent type, an empty reference and a present
// object, with the exact "not found" texts for a class and a struct.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/components/ChatMuteStateComponent.h"
#include "core/components/DisableTimeoutsComponent.h"
#include "core/components/PacketTimeoutComponent.h"
#include "core/components/PlayerIdentityComponent.h"
#include "core/components/RCONComponent.h"
#include "core/components/RoleInfoComponent.h"
#include "core/components/SignedPlayer.h"
#include "core/components/SpawnOverrideComponent.h"
#include "wire/Componentable.h"

namespace vek::test {
namespace {
namespace componentable_test {

using namespace server::components;

enum class State { Absent, Empty, Present };

// Kept beside the type under test, which must never disturb it.
struct Neighbour {
  static constexpr std::string_view component_name = "struct test::Neighbour";
};

struct TypeUnderTest {
  std::string name;
  std::string not_found;
  std::function<void(Componentable&, State)> prepare;
  std::function<void(Componentable&, State)> check;
};

// Runs every operation on T in one state; `expected` is the object stored when present.
template <NamedComponent T>
void CheckOperations(Componentable& c, State state, const std::string& not_found, T* expected) {
  switch (state) {
    case State::Absent:
    case State::Empty:
      try {
        c.GetComponent<T>();
        ADD_FAILURE() << "GetComponent did not throw";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), not_found);
      }
      EXPECT_EQ(c.FindComponent<T>(), nullptr);
      EXPECT_FALSE(c.HasComponent<T>());
      // An empty entry is an entry: removing it erases it.
      EXPECT_EQ(c.RemoveComponent<T>(), state == State::Empty);
      break;
    case State::Present:
      EXPECT_EQ(c.GetComponent<T>().get(), expected);
      EXPECT_EQ(c.FindComponent<T>().get(), expected);
      EXPECT_TRUE(c.HasComponent<T>());
      EXPECT_TRUE(c.RemoveComponent<T>());
      break;
  }
  // Gone afterwards in every state.
  EXPECT_FALSE(c.HasComponent<T>());
  EXPECT_FALSE(c.RemoveComponent<T>());
}

template <NamedComponent T>
TypeUnderTest Type(std::string name, std::string type_text, std::function<std::shared_ptr<T>()> make) {
  auto object = std::make_shared<std::shared_ptr<T>>();
  TypeUnderTest t;
  t.name = std::move(name);
  t.not_found = "Componentable: Component " + type_text + " not found";
  t.prepare = [make, object](Componentable& c, State state) {
    if (state == State::Empty) c.SetComponent<T>(nullptr);
    if (state == State::Present) {
      *object = make();
      c.SetComponent(*object);
    }
  };
  t.check = [not_found = t.not_found, object](Componentable& c, State state) {
    CheckOperations<T>(c, state, not_found, object->get());
  };
  return t;
}

std::vector<TypeUnderTest> Types() {
  return {
      Type<SignedPlayer>("SignedPlayer", "class vek::server::components::SignedPlayer",
                         [] { return std::make_shared<SignedPlayer>(1, "racer", 0); }),
      Type<RCONComponent>("RCONComponent", "struct vek::server::components::RCONComponent",
                          [] { return std::make_shared<RCONComponent>(); }),
      Type<PlayerIdentityComponent>("PlayerIdentityComponent",
                                    "struct vek::server::components::PlayerIdentityComponent",
                                    [] { return std::make_shared<PlayerIdentityComponent>(); }),
      Type<ChatMuteStateComponent>("ChatMuteStateComponent",
                                   "class vek::server::components::ChatMuteStateComponent",
                                   [] { return std::make_shared<ChatMuteStateComponent>(); }),
      Type<RoleInfoComponent>("RoleInfoComponent", "class vek::server::components::RoleInfoComponent",
                              [] { return std::make_shared<RoleInfoComponent>(); }),
      Type<SpawnOverrideComponent>("SpawnOverrideComponent",
                                   "class vek::server::components::SpawnOverrideComponent",
                                   [] { return std::make_shared<SpawnOverrideComponent>(); }),
      Type<DisableTimeoutsComponent>("DisableTimeoutsComponent",
                                     "struct vek::server::components::DisableTimeoutsComponent",
                                     [] { return std::make_shared<DisableTimeoutsComponent>(); }),
      Type<PacketTimeoutComponent>("PacketTimeoutComponent",
                                   "struct vek::server::components::PacketTimeoutComponent",
                                   [] { return std::make_shared<PacketTimeoutComponent>(5); }),
  };
}

struct ComponentCase {
  TypeUnderTest type;
  State state;
};

void PrintTo(const ComponentCase& c, std::ostream* os) {
  *os << c.type.name << " state " << static_cast<int>(c.state);
}

class ComponentTable : public ::testing::TestWithParam<ComponentCase> {};

TEST_P(ComponentTable, GetFindHasRemove) {
  Componentable c;
  c.AddComponent<Neighbour>();
  GetParam().type.prepare(c, GetParam().state);
  GetParam().type.check(c, GetParam().state);
  EXPECT_TRUE(c.HasComponent<Neighbour>());
}

std::vector<ComponentCase> Cases() {
  std::vector<ComponentCase> cases;
  for (const auto& type : Types()) {
    for (const State state : {State::Absent, State::Empty, State::Present}) cases.push_back({type, state});
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<ComponentCase>& info) {
  static const char* const kStates[] = {"Absent", "Empty", "Present"};
  return info.param.type.name + kStates[static_cast<int>(info.param.state)];
}

INSTANTIATE_TEST_SUITE_P(Componentable, ComponentTable, ::testing::ValuesIn(Cases()), CaseName);

TEST(Componentable, AddReplacesAndBuildsFromTheArguments) {
  Componentable c;
  c.AddComponent<PacketTimeoutComponent>(5);
  const auto first = c.GetComponent<PacketTimeoutComponent>();
  c.AddComponent<PacketTimeoutComponent>(9);
  EXPECT_EQ(c.GetComponent<PacketTimeoutComponent>()->last_packet_time, 9);
  EXPECT_NE(c.GetComponent<PacketTimeoutComponent>(), first);
  // The replaced one is still whole for whoever holds it.
  EXPECT_EQ(first->last_packet_time, 5);

  c.AddComponent<SignedPlayer>(SignedPlayer(3, "copy", 42));
  EXPECT_EQ(c.GetComponent<SignedPlayer>()->Name(), "copy");
  EXPECT_EQ(c.GetComponent<SignedPlayer>()->KeepAlive().last_time, 42);
}

TEST(Componentable, RemovedComponentLivesUntilItsLastReaderLetsGo) {
  Componentable c;
  c.AddComponent<SignedPlayer>(SignedPlayer(7, "held", 0));
  const auto held = c.FindComponent<SignedPlayer>();
  ASSERT_TRUE(c.RemoveComponent<SignedPlayer>());
  EXPECT_FALSE(c.HasComponent<SignedPlayer>());
  EXPECT_EQ(held->Name(), "held");
  EXPECT_EQ(held.use_count(), 1);
}

// A moderator's strand replaces and removes a player's components while the player's own handlers
// read them: every reader must see a whole object, never freed memory. Run under AddressSanitizer
// and ThreadSanitizer, which report any use after free or data race here.
TEST(Componentable, ReadersKeepWhatTheyFoundWhileOtherThreadsReplaceAndRemoveIt) {
  Componentable c;
  c.AddComponent<SignedPlayer>(SignedPlayer(1, "player-0", 0));
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> reads{0};

  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        if (const auto player = c.FindComponent<SignedPlayer>()) {
          // Touch every field a handler would: a freed object shows here.
          EXPECT_EQ(player->Name().rfind("player-", 0), 0u);
          player->SetCurrentLobby(nullptr);
          (void)player->KeepAlive();
        }
        try {
          EXPECT_FALSE(c.GetComponent<SignedPlayer>()->Name().empty());
        } catch (const std::runtime_error&) {
          // Removed between the two lookups: the "not found" road.
        }
        ++reads;
      }
    });
  }
  std::thread writer([&] {
    for (int i = 1; i <= 20'000; ++i) {
      if (i % 3 == 0) {
        c.RemoveComponent<SignedPlayer>();
      } else {
        c.AddComponent<SignedPlayer>(SignedPlayer(1, "player-" + std::to_string(i), i));
      }
    }
    // Let the readers see the last state at least once before they stop.
    const std::uint64_t seen = reads.load();
    while (reads.load() < seen + 100) std::this_thread::yield();
    stop = true;
  });
  writer.join();
  for (auto& reader : readers) reader.join();
  EXPECT_GT(reads.load(), 0u);
}

TEST(Componentable, ObjectHeldElsewhereOutlivesItsEntry) {
  Componentable c;
  auto role = std::make_shared<RoleInfoComponent>();
  c.SetComponent(role);
  EXPECT_EQ(role.use_count(), 2);
  EXPECT_TRUE(c.RemoveComponent<RoleInfoComponent>());
  EXPECT_EQ(role.use_count(), 1);
}

}  // namespace componentable_test
}  // namespace
}  // namespace vek::test
