// Golden bytes of every wire form, and the exact error texts of the decoder.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "support/Bytes.h"
#include "wire/Quorvex.h"
#include "wire/Vec.h"

namespace {
namespace quorvex_test {

using quorvex::counted_string;
using quorvex::field;
using quorvex::length;
using vek::test::Bytes;
using vek::test::Hex;
using vek::test::ToHex;

const std::string kPastEnd = "quorvex::read_stream.read<T>() => Can't read past the end of the stream";
const std::string kContainer =
    "quorvex::binary_walker<Stream, sp_container<T>>.read() => Invalid container size...";

std::string ReadField(const std::string& where, const std::string& inner) {
  return "quorvex::serializer.read_object: field '" + where + "' caught exception - " + inner;
}

enum class Small : std::uint32_t { A = 0, B = 5 };

struct Chat {
  std::string message;
  static constexpr std::string_view type_name = "vek::packets::chat::ChatMessage";
  static constexpr auto fields() { return quorvex::fields(field("message", &Chat::message, length(1, 512))); }
  friend bool operator==(const Chat&, const Chat&) = default;
};

struct Handshake {
  std::uint32_t marn_uid_compat = 0;
  std::string username;
  std::string access_token;
  std::optional<std::vector<std::uint8_t>> hwid;
  static constexpr std::string_view type_name = "vek::packets::login::HandshakeRequest";
  static constexpr auto fields() {
    using T = Handshake;
    return quorvex::fields(
        field("marn_uid_compat", &T::marn_uid_compat), field("username", &T::username, length(2, 64)),
        field("access_token", &T::access_token, length(0, 255)), field("hwid", &T::hwid, length(0, 32)));
  }
};

struct Account {
  std::uint64_t id = 0;
  counted_string service;
  static constexpr std::string_view type_name = "test::Account";
  static constexpr auto fields() {
    return quorvex::fields(field("id", &Account::id), field("service", &Account::service));
  }
  friend bool operator==(const Account&, const Account&) = default;
};

struct Login {
  Account account;
  std::vector<Account> others;
  static constexpr std::string_view type_name = "test::Login";
  static constexpr auto fields() {
    return quorvex::fields(field("account", &Login::account), field("others", &Login::others));
  }
  friend bool operator==(const Login&, const Login&) = default;
};

struct Empty {
  static constexpr bool plain = true;
  static constexpr std::string_view type_name = "test::Empty";
  static constexpr auto fields() { return quorvex::fields(); }
  friend bool operator==(const Empty&, const Empty&) = default;
};

// A body that is one plain block, like the 64-byte sync body.
struct Block64 {
  std::uint32_t uid = 0;
  std::array<std::uint8_t, 60> rest{};
  static constexpr bool plain = true;
  static constexpr std::string_view type_name = "test::Block64";
  static constexpr auto fields() {
    return quorvex::fields(field("uid", &Block64::uid), field("rest", &Block64::rest));
  }
};
static_assert(quorvex::fixed_size<Block64>() == 64);
static_assert(quorvex::fixed_size<Empty>() == 1);

struct Case {
  std::string name;
  std::function<void()> check;
};

// value -> exact bytes, and those bytes -> the same value.
template <class T>
Case Golden(std::string name, T value, const char* hex) {
  return {name, [value, hex] {
            const Bytes bytes = Hex(hex);
            EXPECT_EQ(ToHex(quorvex::to_bytes(value)), ToHex(bytes));
            EXPECT_TRUE(quorvex::from_bytes<T>(bytes) == value);
          }};
}

// bytes -> exact value (a decode the writer never produces).
template <class T>
Case Decodes(std::string name, Bytes bytes, T expected) {
  return {name, [bytes, expected] { EXPECT_TRUE(quorvex::from_bytes<T>(bytes) == expected); }};
}

// bytes -> exact error text.
template <class T>
Case Fails(std::string name, Bytes bytes, std::string text) {
  return {name, [bytes, text] {
            try {
              (void)quorvex::from_bytes<T>(bytes);
              ADD_FAILURE() << "decoded without error";
            } catch (const std::runtime_error& e) {
              EXPECT_EQ(e.what(), text);
            }
          }};
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Le32(std::uint32_t v) {
  return quorvex::to_bytes(v);
}
Bytes Text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

TEST(Quorvex, WireFormsGoldenBytes) {
  const std::vector<Case> cases = {
      Golden("u8", std::uint8_t{0x7F}, "7F"),
      Golden("i16", std::int16_t{-2}, "FE FF"),
      Golden("u32 online", std::uint32_t{16331633}, "71 33 F9 00"),
      Golden("i64", std::int64_t{-1}, "FF FF FF FF FF FF FF FF"),
      Golden("u64", std::uint64_t{0x0102030405060708}, "08 07 06 05 04 03 02 01"),
      Golden("f32", 1.0f, "00 00 80 3F"),
      Golden("f64", -2.0, "00 00 00 00 00 00 00 C0"),
      Golden("bool true", true, "01"),
      Golden("bool false", false, "00"),
      Golden("enum", Small::B, "05 00 00 00"),
      Golden("empty string", std::string(), "00"),
      Golden("string", std::string("abc"), "61 62 63 00"),
      Golden("empty counted string", counted_string(), "00 00 00 00 00"),
      Golden("counted string", counted_string("abc"), "03 00 00 00 61 62 63 00"),
      Golden("empty list", std::vector<std::uint32_t>{}, "00 00 00 00"),
      Golden("byte list", std::vector<std::uint8_t>{1, 2}, "02 00 00 00 01 02"),
      Golden("list of counted strings", std::vector<counted_string>{"a", ""},
             "02 00 00 00 01 00 00 00 61 00 00 00 00 00 00"),
      Golden("absent optional", std::optional<std::uint32_t>{}, "00"),
      Golden("present optional", std::optional<std::uint32_t>{7}, "01 07 00 00 00"),
      Golden("fixed array", std::array<std::uint16_t, 2>{1, 0x0203}, "01 00 03 02"),
      Golden("fixed array of records", std::array<lm::Vec3, 2>{lm::Vec3{1, 0, 0}, lm::Vec3{0, 0, -2}},
             "00 00 80 3F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 C0"),
      Golden("vec4 red", lm::Vec4{1, 0, 0, 1}, "00 00 80 3F 00 00 00 00 00 00 00 00 00 00 80 3F"),
      Golden("plain record without members", Empty{}, "00"),
      Golden("nested records, no padding", Login{{7, "x"}, {{1, ""}}},
             "07 00 00 00 00 00 00 00 01 00 00 00 78 00"
             " 01 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00"),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

TEST(Quorvex, DecodeEdges) {
  Bytes full_list = Concat({Le32(65536), Bytes(65536, 0xAB)});
  const std::vector<Case> cases = {
      Decodes("bool 02 is true", Hex("02"), true),
      Decodes("optional with presence 02", Hex("02 09 00 00 00"), std::optional<std::uint32_t>{9}),
      Decodes("optional with no byte left", Bytes{}, std::optional<std::uint32_t>{}),
      Decodes("counted string's extra byte is not looked at", Hex("03 00 00 00 61 62 63 07"),
              counted_string("abc")),
      Decodes("trailing bytes ignored", Hex("61 00 FF FF"), Chat{"a"}),
      Decodes("list of 65536 accepted", full_list, std::vector<std::uint8_t>(65536, 0xAB)),
      Decodes("counted string of 65536 accepted", Concat({full_list, Hex("00")}),
              counted_string(std::string(65536, '\xAB'))),
      Decodes("chat of 512 accepted", Concat({Bytes(512, 'x'), Hex("00")}), Chat{std::string(512, 'x')}),
      Decodes("string stops at the first 0 byte", Hex("61 00 62 00"), std::string("a")),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

TEST(Quorvex, DecodeErrors) {
  const std::string hs = "vek::packets::login::HandshakeRequest.";
  const Bytes hs_head = Concat({Le32(1), Text("ab"), Hex("00"), Text("pw"), Hex("00")});
  const std::vector<Case> cases = {
      Fails<std::uint32_t>("u32 with 3 bytes", Hex("01 02 03"), kPastEnd),
      Fails<std::uint32_t>("u32 from nothing", Bytes{}, kPastEnd),
      Fails<std::vector<std::uint8_t>>("list count 65537 before any element", Le32(65537), kContainer),
      Fails<std::vector<Account>>("record list count 65537", Le32(65537), kContainer),
      Fails<counted_string>("counted string count 65537", Le32(65537), kContainer),
      Fails<counted_string>("counted string without its extra byte", Hex("03 00 00 00 61 62 63"), kPastEnd),
      Fails<std::string>("string without terminator", Hex("61 62"), kPastEnd),
      Fails<Chat>("empty chat", Hex("00"),
                  ReadField("vek::packets::chat::ChatMessage.message", "Constraint not satisfied")),
      Fails<Chat>("chat of 513", Concat({Bytes(513, 'x'), Hex("00")}),
                  ReadField("vek::packets::chat::ChatMessage.message", "Constraint not satisfied")),
      Fails<Chat>("chat without terminator", Hex("61 62"),
                  ReadField("vek::packets::chat::ChatMessage.message", kPastEnd)),
      Fails<Handshake>("user name of 1 byte", Concat({Le32(1), Hex("61 00")}),
                       ReadField(hs + "username", "Constraint not satisfied")),
      Fails<Handshake>("hwid of 33 bytes", Concat({hs_head, Hex("01"), Le32(33), Bytes(33, 1)}),
                       ReadField(hs + "hwid", "Constraint not satisfied")),
      Fails<Handshake>("hwid count 65537", Concat({hs_head, Hex("01"), Le32(65537)}),
                       ReadField(hs + "hwid", kContainer)),
      Fails<Login>("nested chain, outermost first", Hex("07 00 00 00 00 00 00 00 03 00 00 00 61"),
                   ReadField("test::Login.account", ReadField("test::Account.service", kPastEnd))),
      Fails<Login>("element of a list",
                   Concat({Hex("07 00 00 00 00 00 00 00 00 00 00 00 00"), Le32(1), Hex("01")}),
                   ReadField("test::Login.others", ReadField("test::Account.id", kPastEnd))),
      Fails<lm::Vec4>("vec4 cut short", Hex("00 00 80 3F 00 00"), ReadField("lm::Vec4.y", kPastEnd)),
      Fails<Block64>("plain body of 63 bytes fails bare", Bytes(63, 0), kPastEnd),
      Fails<Empty>("plain record without members needs its byte", Bytes{}, kPastEnd),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

TEST(Quorvex, HandshakeHwidBounds) {
  const Bytes head = Concat({Le32(1), Text("ab"), Hex("00"), Text("pw"), Hex("00")});
  EXPECT_FALSE(quorvex::from_bytes<Handshake>(head).hwid.has_value());
  EXPECT_FALSE(quorvex::from_bytes<Handshake>(Concat({head, Hex("00")})).hwid.has_value());
  const auto with32 = quorvex::from_bytes<Handshake>(Concat({head, Hex("01"), Le32(32), Bytes(32, 7)}));
  ASSERT_TRUE(with32.hwid.has_value());
  EXPECT_EQ(with32.hwid->size(), 32u);
  EXPECT_EQ(with32.username, "ab");
}

TEST(Quorvex, StreamPositionAndFixedReads) {
  quorvex::read_stream s(Hex("01 00 00 00 02 00"));
  EXPECT_EQ(s.read<std::uint32_t>(), 1u);
  EXPECT_EQ(s.position(), 4u);
  EXPECT_EQ(s.read<std::uint16_t>(), 2u);
  EXPECT_EQ(s.remaining(), 0u);
  EXPECT_THROW(s.read<std::uint8_t>(), std::runtime_error);
}

TEST(Quorvex, StringWithZeroByteIsCutThere) {
  const std::string s("a\0b", 3);
  EXPECT_EQ(ToHex(quorvex::to_bytes(s)), "61 00");
  // A counted string carries its count, so its bytes travel as they are.
  EXPECT_EQ(ToHex(quorvex::to_bytes(counted_string(s))), "03 00 00 00 61 00 62 00");
}

// Reads a list whose count word claims the most elements allowed while only `present` elements
// follow, and gives the capacity the list was left with when the read failed.
template <class E>
std::size_t CapacityAfterShortList(std::size_t present) {
  const Bytes body = Concat({Le32(static_cast<std::uint32_t>(quorvex::kMaxContainerSize)),
                             Bytes(present * quorvex::fixed_size<E>(), 0)});
  quorvex::read_stream stream(body);
  std::vector<E> list;
  EXPECT_THROW(quorvex::binary_walker<std::vector<E>>::read(stream, list), std::runtime_error);
  return list.capacity();
}

// A peer can announce a large list with a few bytes; the decoder must not reserve memory for
// more elements than the bytes that came can hold.
TEST(Quorvex, ShortListReservesOnlyWhatItsBytesHold) {
  // Room for the elements present and growth for the one that failed, never the announced count.
  constexpr std::size_t kMostExpected = 16;
  EXPECT_LE(CapacityAfterShortList<std::uint32_t>(3), kMostExpected);
  EXPECT_LE(CapacityAfterShortList<std::uint32_t>(0), kMostExpected);
  EXPECT_LE(CapacityAfterShortList<Block64>(2), kMostExpected);
}

}  // namespace quorvex_test
}  // namespace
