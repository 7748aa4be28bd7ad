// The JSON form of records: one table of (document, field type) -> value or exact error text.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>

#include "wire/Vyjson.h"
#include "world/RestrictionType.h"

namespace {
namespace vyjson_test {

using quorvex::field;
using vyjson::json;

// Builds the message a failing field read throws: the field's key wrapped around the inner
// message. Nesting calls gives the chain for a record inside a record, with the outermost key
// first.
std::string ReadField(const std::string& key, const std::string& inner) {
  return "vyjson::json_serializer.read_object: field '" + key + "' caught exception - " + inner;
}

// A record of one field named "value" of type T.
template <class T>
struct One {
  T value{};
  static constexpr std::string_view type_name = "test::One";
  // The single member is read and written under the key "value", which every table row's document
  // uses.
  static constexpr auto fields() { return quorvex::fields(field("value", &One::value)); }
};

struct Case {
  std::string name;
  std::function<void()> check;
};

template <class T>
Case Reads(std::string name, const char* doc, T expected, T initial = T{}) {
  return {name, [doc, expected, initial] {
            One<T> rec;
            rec.value = initial;
            vyjson::json_serializer::read_object(json::parse(doc), rec);
            EXPECT_TRUE(rec.value == expected);
          }};
}

template <class T>
Case Fails(std::string name, const char* doc, std::string text) {
  return {name, [doc, text] {
            One<T> rec;
            try {
              vyjson::json_serializer::read_object(json::parse(doc), rec);
              ADD_FAILURE() << "read without error";
            } catch (const std::runtime_error& e) {
              EXPECT_EQ(e.what(), text);
            }
          }};
}

using Strings = std::vector<std::string>;
using Colour = std::array<float, 4>;

// Floats accept integers and false, and a value beyond range is clamped to the float maximum or
// lowest. Lists accept null as empty, a single string as one item, an object as its values in key
// order ("a" before "b"), or an array. A colour reads at most four numbers yet still rejects a
// later non-number. Enum names match in any case. The document must be an object holding the key.
TEST(Vyjson, MemberTypesTable) {
  // Type errors from the JSON library carry this prefix, and the reader adds the field wrapper
  // around it.
  const std::string type302 = "[json.exception.type_error.302] ";
  // Numbers read into integers truncate toward zero (7.9 gives 7, -7.9 gives -7) and saturate at
  // the type's ends (1e20 gives the int32 maximum). A negative float read into an unsigned gives
  // 0. An integer too wide for the target keeps its low bits: 65537 into 16 bits is 65536 + 1,
  // giving 1. Booleans read as 1 or 0 into numbers, but a number is refused for a bool.
  const std::vector<Case> cases = {
      Reads("bool", R"({"value": true})", true),
      Fails<bool>("bool given 0", R"({"value": 0})",
                  ReadField("value", type302 + "type must be boolean, but is number")),
      Reads("int given true", R"({"value": true})", std::int32_t{1}),
      Reads("int given 7.9", R"({"value": 7.9})", std::int32_t{7}),
      Reads("int given -7.9", R"({"value": -7.9})", std::int32_t{-7}),
      Reads("int saturates above its range", R"({"value": 1e20})", std::numeric_limits<std::int32_t>::max()),
      Reads("int saturates below its range", R"({"value": -1e20})", std::numeric_limits<std::int32_t>::min()),
      Reads("unsigned given a negative float", R"({"value": -3.5})", std::uint32_t{0}),
      Reads("u16 given 65537 keeps the low bits", R"({"value": 65537})", std::uint16_t{1}),
      Reads("i64", R"({"value": -9000000000})", std::int64_t{-9000000000}),
      Fails<std::int32_t>("int given a string", R"({"value": "7"})",
                          ReadField("value", type302 + "type must be number, but is string")),
      Reads("float given an integer", R"({"value": 3})", 3.0f),
      Reads("float given false", R"({"value": false})", 0.0f),
      Reads("float beyond its range is clamped", R"({"value": 1e39})", std::numeric_limits<float>::max()),
      Reads("float beyond its range below", R"({"value": -1e300})", std::numeric_limits<float>::lowest()),
      Fails<float>("float given null", R"({"value": null})",
                   ReadField("value", type302 + "type must be number, but is null")),
      Reads("string", R"({"value": "abc"})", std::string("abc")),
      Fails<std::string>("string given a number", R"({"value": 5})",
                         ReadField("value", type302 + "type must be string, but is number")),
      Reads("list given null", R"({"value": null})", Strings{}),
      Reads("list given a single string", R"({"value": "abc"})", Strings{"abc"}),
      Reads("list given an object reads values in key order", R"({"value": {"b": "x", "a": "y"}})",
            Strings{"y", "x"}),
      Reads("list given an array", R"({"value": ["a", "b"]})", Strings{"a", "b"}),
      Fails<Strings>("list with a number element", R"({"value": ["a", 1]})",
                     ReadField("value", type302 + "type must be string, but is number")),
      Reads("colour given two numbers", R"({"value": [0.5, 0.25]})", Colour{0.5f, 0.25f, 9, 9},
            Colour{9, 9, 9, 9}),
      Reads("colour given six numbers", R"({"value": [1, 2, 3, 4, 5, 6]})", Colour{1, 2, 3, 4}),
      Fails<Colour>("colour with a string beyond four", R"({"value": [1, 2, 3, 4, "x"]})",
                    ReadField("value", type302 + "type must be number, but is string")),
      Reads("name-table enum in lower case", R"({"value": "vehiclespeedtoplimit"})",
            vek::RestrictionType::VehicleSpeedTopLimit),
      Fails<vek::RestrictionType>(
          "name-table enum unknown", R"({"value": "Speed"})",
          ReadField("value", "RestrictionType::_from_string_nocase: invalid argument")),
      Fails<vek::RestrictionType>("name-table enum given a number", R"({"value": 1})",
                                  ReadField("value", type302 + "type must be string, but is number")),
      Reads("json value copied", R"({"value": {"k": [1, "x"]}})", json::parse(R"({"k": [1, "x"]})")),
      Fails<int>("not an object", R"([1, 2])",
                 ReadField("value", "[json.exception.type_error.304] cannot use at() with array")),
      Fails<int>("missing key", R"({"other": 1})",
                 ReadField("value", "[json.exception.out_of_range.403] key 'value' not found")),
  };
  // Each row runs under its own name, so a failure names the row and not only this loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

// A two-field record used nested inside Config; its defaulted == lets round trips compare whole
// values.
struct Multiplayer {
  std::uint16_t gamePort = 0;
  std::string serverName;
  static constexpr std::string_view type_name = "test::Multiplayer";
  static constexpr auto fields() {
    return quorvex::fields(field("gamePort", &Multiplayer::gamePort),
                           field("serverName", &Multiplayer::serverName));
  }
  friend bool operator==(const Multiplayer&, const Multiplayer&) = default;
};

// Holds a record, a string list and a list of records, so reads and writes cross each kind of
// nesting.
struct Config {
  Multiplayer multiplayer;
  std::vector<std::string> packs;
  std::vector<Multiplayer> peers;
  static constexpr std::string_view type_name = "test::Config";
  static constexpr auto fields() {
    return quorvex::fields(field("multiplayer", &Config::multiplayer), field("packs", &Config::packs),
                           field("peers", &Config::peers));
  }
  friend bool operator==(const Config&, const Config&) = default;
};

// gamePort is missing inside "multiplayer", so the message is the inner field's wrapper inside the
// outer field's.
TEST(Vyjson, NestedMissingKeyChain) {
  Config c;
  try {
    vyjson::json_serializer::read_object(json::parse(R"({"multiplayer": {"serverName": "x"}})"), c);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              ReadField("multiplayer",
                        ReadField("gamePort", "[json.exception.out_of_range.403] key 'gamePort' not found")));
  }
}

TEST(Vyjson, ReadStopsAtFirstFailingFieldAfterStoringEarlierOnes) {
  // The read throws once it reaches the missing serverName, yet gamePort already holds 99. Fields
  // are stored as they are read, so a failed read can leave a record partly updated.
  Multiplayer m;
  EXPECT_THROW(vyjson::json_serializer::read_object(json::parse(R"({"gamePort": 99, "extra": 1})"), m),
               std::runtime_error);
  EXPECT_EQ(m.gamePort, 99);
}

TEST(Vyjson, WriteSortedKeysEmptyListsNullAndRoundTrip) {
  // Keys are written in sorted order, and the empty packs list is written as null. Null reads back
  // as an empty list, so the round trip still compares equal.
  Config c{{1551, "srv"}, {}, {{1, "a"}}};
  json j = vyjson::to_json(c);
  EXPECT_EQ(
      j.dump(),
      R"({"multiplayer":{"gamePort":1551,"serverName":"srv"},"packs":null,"peers":[{"gamePort":1,"serverName":"a"}]})");
  // Writing again into the same object keeps one member per key and does not append twice.
  vyjson::json_serializer::write_object(j, c);
  EXPECT_EQ(j["peers"].size(), 1u);
  EXPECT_TRUE(vyjson::from_json<Config>(j) == c);
  // The library's own conversions take the same road.
  json k = c;
  EXPECT_EQ(k, j);
  EXPECT_TRUE(k.get<Config>() == c);
}

TEST(Vyjson, WriteKeepsOtherMembersOfAnExistingObject) {
  // write_object merges into an existing object: the unrelated "zzz" member stays, and the dump
  // lists all keys in sorted order.
  json j = json::parse(R"({"zzz": 1})");
  vyjson::json_serializer::write_object(j, Multiplayer{2, "b"});
  EXPECT_EQ(j.dump(), R"({"gamePort":2,"serverName":"b","zzz":1})");
}

}  // namespace vyjson_test
}  // namespace
