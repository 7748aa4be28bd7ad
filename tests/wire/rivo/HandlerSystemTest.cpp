// The handler table: lookup by packet type, body decoding, and what is never handled.
#include <gtest/gtest.h>

#include "TestPackets.h"
#include "support/Bytes.h"
#include "wire/Quorvex.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::test {
namespace {

using rivo::HandlerResult;
using rivo::HandlerSystem;

rivo::HandlerResult SecondEchoHandler(rivo::DualConnection&, const Packet<Echo>&) {
  return HandlerResult::Mishandled;
}

// A packet as the frame handler sees it: the stream after the header.
struct Received {
  PacketHeader header;
  quorvex::read_stream stream;
};

Received Read(const Bytes& packet) {
  Received r{{}, quorvex::read_stream(packet)};
  r.header = r.stream.read<PacketHeader>();
  return r;
}

Bytes Packet(PacketType type, const Bytes& body) {
  Bytes packet = HeaderBytes(type, 4);
  packet.insert(packet.end(), body.begin(), body.end());
  return packet;
}

TEST(HandlerSystem, RunsTheHandlerOfTheTypeWithTheDecodedPacket) {
  ClearSeenPackets();
  rivo::DualConnection connection(4);
  auto received = Read(Packet(kEchoType, quorvex::to_bytes(Echo{12, "x"})));
  EXPECT_EQ(HandlerSystem::Dispatch(connection, received.header, received.stream), HandlerResult::Handled);
  EXPECT_EQ(SeenPackets(), (std::vector<Seen>{{4, kEchoType, 12}}));
}

TEST(HandlerSystem, TypeWithoutHandlerIsIgnoredAndItsBodyNotRead) {
  rivo::DualConnection connection(4);
  for (const PacketType type : {kUnregisteredType, PacketType::HandshakeResponse}) {
    auto received = Read(Packet(type, Bytes(10, 0xAB)));
    EXPECT_EQ(HandlerSystem::Dispatch(connection, received.header, received.stream), HandlerResult::Handled);
    EXPECT_EQ(received.stream.position(), kPacketHeaderSize);
  }
}

TEST(HandlerSystem, BodyWithoutFieldsIsNotRead) {
  ClearSeenPackets();
  rivo::DualConnection connection(4);
  auto received = Read(Packet(kHeaderOnlyType, Bytes(5, 0xAB)));
  EXPECT_EQ(HandlerSystem::Dispatch(connection, received.header, received.stream), HandlerResult::Handled);
  EXPECT_EQ(received.stream.position(), kPacketHeaderSize);
  EXPECT_EQ(SeenPackets().size(), 1u);
}

TEST(HandlerSystem, BodyThatFailsToDecodeRaisesAndTheHandlerDoesNotRun) {
  ClearSeenPackets();
  rivo::DualConnection connection(4);
  auto received = Read(Packet(kEchoType, Bytes{1, 0, 0, 0, 'n', 'o'}));  // text without its 0 byte
  EXPECT_THROW(HandlerSystem::Dispatch(connection, received.header, received.stream), std::runtime_error);
  EXPECT_TRUE(SeenPackets().empty());
}

TEST(HandlerSystem, SecondRegistrationOfATypeLeavesTheFirstInForce) {
  EXPECT_FALSE((HandlerSystem::RegisterHandler<Echo, &SecondEchoHandler>()));
  rivo::DualConnection connection(4);
  auto received = Read(Packet(kEchoType, quorvex::to_bytes(Echo{1, ""})));
  EXPECT_EQ(HandlerSystem::Dispatch(connection, received.header, received.stream), HandlerResult::Handled);
}

TEST(HandlerSystem, HandlerResultsPassThrough) {
  rivo::DualConnection connection(4);
  auto mishandled = Read(Packet(kMishandleType, {}));
  EXPECT_EQ(HandlerSystem::Dispatch(connection, mishandled.header, mishandled.stream),
            HandlerResult::Mishandled);
  auto throws = Read(Packet(kThrowType, {}));
  EXPECT_THROW(HandlerSystem::Dispatch(connection, throws.header, throws.stream), std::runtime_error);
}

}  // namespace
}  // namespace vek::test
