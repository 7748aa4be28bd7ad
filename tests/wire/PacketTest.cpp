// The packet header and the serialisation of a packet object.
#include <gtest/gtest.h>

#include "support/Bytes.h"
#include "wire/Packet.h"

namespace {
namespace packet_test {

using quorvex::field;
using vek::test::Hex;
using vek::test::ToHex;

struct TestChat {
  std::string message;
  static constexpr vek::PacketType packet_type = vek::PacketType::ChatMessage;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr std::string_view type_name = "test::TestChat";
  static constexpr auto fields() { return quorvex::fields(field("message", &TestChat::message)); }
};

struct TestDespawn {
  static constexpr bool plain = true;
  static constexpr vek::PacketType packet_type = vek::PacketType::PlayerDespawned;
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr std::string_view type_name = "test::TestDespawn";
  static constexpr auto fields() { return quorvex::fields(); }
};

TEST(Packet, HeaderAndBodyBytes) {
  const auto bytes = vek::SerializePacket(vek::Packet<TestChat>({"hi"}, 7));
  EXPECT_EQ(ToHex(bytes), ToHex(Hex("4C 41 41 4C 00 00 00 00 06 00 00 00 07 00 00 00 68 69 00")));
  // A body with no fields is one 0 byte: 17 bytes in all.
  EXPECT_EQ(ToHex(vek::SerializePacket(TestDespawn{}, 3)),
            ToHex(Hex("4C 41 41 4C 00 00 00 00 20 00 00 00 03 00 00 00 00")));
}

TEST(Packet, HeaderReadAndShortPacket) {
  quorvex::read_stream s(Hex("00 00 00 00 01 00 00 00 06 00 00 00 05 00 00 00 61 00"));
  const auto header = s.read<vek::PacketHeader>();
  // The magic is never checked on receipt.
  EXPECT_EQ(header.magic, 0u);
  EXPECT_EQ(header.reserved, 1u);
  EXPECT_EQ(header.type, 6u);
  EXPECT_EQ(header.connection_id, 5u);
  EXPECT_EQ(s.position(), 16u);
  EXPECT_EQ(quorvex::read<TestChat>(s).message, "a");

  quorvex::read_stream short_packet(Hex("4C 41 41 4C 00 00 00 00 06 00 00 00 05 00 00"));
  try {
    short_packet.read<vek::PacketHeader>();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "quorvex::read_stream.read<T>() => Can't read past the end of the stream");
  }
}

}  // namespace packet_test
}  // namespace
