// Name tables of the enumerations that are read or written as text.
#include <gtest/gtest.h>

#include "core/BanType.h"
#include "http/TelemetryEvent.h"
#include "racing/GameplayRaceRegion.h"
#include "racing/GameplayRaceType.h"
#include "world/RestrictionMethod.h"
#include "world/RestrictionType.h"

namespace {
namespace enum_table_test {

using vek::enum_table;

template <class E>
std::string FromStringError(std::string_view text, bool nocase) {
  try {
    nocase ? enum_table<E>::_from_string_nocase(text) : enum_table<E>::_from_string(text);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

TEST(EnumTable, InstancesHaveTheirNamesInValueOrder) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(enum_table<vek::BanType>::_names(), (Names{"Username", "IPAddress", "HWID", "ChatMute"}));
  EXPECT_EQ(enum_table<vek::GameplayRaceRegion>::_names(), (Names{"Coastal", "City", "College", "Invalid"}));
  EXPECT_EQ(enum_table<vek::GameplayRaceType>::_names(),
            (Names{"Challenge", "Circuit", "Drag", "Knockout", "P2P", "SpeedTrap", "Tollbooth", "Invalid"}));
  EXPECT_EQ(enum_table<vek::RestrictionMethod>::_names(), (Names{"Blacklist", "Whitelist", "Invalid"}));
  EXPECT_EQ(enum_table<vek::RestrictionType>::_size(), 7u);
  EXPECT_EQ(enum_table<vek::RestrictionType>::_names()[5], "VehiclePositionLimitXYZ");
  EXPECT_EQ(enum_table<vek::TelemetryEvent>::_size(), 9u);
  EXPECT_EQ(enum_table<vek::TelemetryEvent>::_values().back(),
            vek::TelemetryEvent::GameServerPlayerJoinedLobby);
}

TEST(EnumTable, ExactLookup) {
  EXPECT_EQ(enum_table<vek::BanType>::_from_string("HWID"), vek::BanType::HWID);
  EXPECT_EQ(static_cast<int>(enum_table<vek::BanType>::_from_string("HWID")), 2);
  EXPECT_EQ(FromStringError<vek::BanType>("hwid", false), "BanType::_from_string: invalid argument");
  EXPECT_EQ(FromStringError<vek::BanType>("", false), "BanType::_from_string: invalid argument");
  EXPECT_EQ(FromStringError<vek::BanType>("HWIDX", false), "BanType::_from_string: invalid argument");
}

TEST(EnumTable, CaseInsensitiveLookup) {
  struct Case {
    std::string text;
    int value;  // -1: refused
  };
  const std::vector<Case> race_types = {
      {"speedtrap", 5},   {"SPEEDTRAP", 5}, {"p2p", 4},         {"Speed", -1},
      {"SpeedTraps", -1}, {"", -1},         {"speedtrap ", -1},
  };
  for (const auto& c : race_types) {
    SCOPED_TRACE(c.text);
    if (c.value < 0) {
      EXPECT_EQ(FromStringError<vek::GameplayRaceType>(c.text, true),
                "GameplayRaceType::_from_string_nocase: invalid argument");
    } else {
      EXPECT_EQ(static_cast<int>(enum_table<vek::GameplayRaceType>::_from_string_nocase(c.text)), c.value);
    }
  }
  EXPECT_EQ(enum_table<vek::RestrictionMethod>::_from_string_nocase("invalid"),
            vek::RestrictionMethod::Invalid);
  EXPECT_EQ(enum_table<vek::GameplayRaceRegion>::_from_string_nocase("cOLLEGE"),
            vek::GameplayRaceRegion::College);
  EXPECT_EQ(FromStringError<vek::RestrictionType>("x", true),
            "RestrictionType::_from_string_nocase: invalid argument");
  EXPECT_EQ(FromStringError<vek::RestrictionMethod>("", true),
            "RestrictionMethod::_from_string_nocase: invalid argument");
}

TEST(EnumTable, NameOfValue) {
  using T = enum_table<vek::TelemetryEvent>;
  EXPECT_STREQ(T::_to_string(static_cast<vek::TelemetryEvent>(8)), "GameServerPlayerJoinedLobby");
  EXPECT_EQ(T::_to_string(static_cast<vek::TelemetryEvent>(9)), nullptr);
  EXPECT_EQ(T::_to_string(static_cast<vek::TelemetryEvent>(-1)), nullptr);
  EXPECT_STREQ(enum_table<vek::BanType>::_to_string(vek::BanType::Username), "Username");
}

TEST(EnumTable, DeclaredNamesEndAtNameEnders) {
  vek::enum_names names("X", "Alpha = 0,\tBeta\n,Gamma");
  EXPECT_EQ(names.names(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(names.index_of("Beta", false), 1u);
  EXPECT_THROW(names.index_of("Beta ", false), std::runtime_error);
}

}  // namespace enum_table_test
}  // namespace
