// What the server does with UDP datagrams: the length word, binding a connection's UDP side,
// which types reach a handler, and datagrams that cannot be handled.
#include <gtest/gtest.h>

#include "TestPackets.h"
#include "support/Bytes.h"
#include "testclient/TestClient.h"
#include "testclient/TestServer.h"
#include "wire/Quorvex.h"
#include "wire/packets/ClientPackets.h"
#include "wire/packets/core.h"
#include "wire/rivo/DatagramClient.h"
#include "wire/rivo/DatagramRouting.h"
#include "wire/rivo/SendDatagram.h"

namespace vek::test {
namespace {
namespace datagram_test {

using testclient::ClientOptions;
using testclient::TestClient;

const std::string kPastEnd = "quorvex::read_stream.read<T>() => Can't read past the end of the stream";

// The test datagram packets declare that they travel by datagram.
testclient::TestServerOptions WithTestDatagrams() {
  return {};
}

// A datagram of DatagramEcho with the given header id and length word (by default the size).
Bytes EchoDatagram(std::uint32_t seq, std::uint32_t header_id, std::optional<std::uint32_t> length = {}) {
  Bytes packet = HeaderBytes(kDatagramEchoType, header_id);
  const Bytes body = quorvex::to_bytes(DatagramEcho{seq});
  packet.insert(packet.end(), body.begin(), body.end());
  return FrameWithLength(length.value_or(static_cast<std::uint32_t>(packet.size() + 4)), packet);
}

// Connects a client and returns its connection id, once the server lists it.
std::uint32_t Connect(TestClient& client) {
  client.Send(Echo{0, {}});
  return client.Expect<Echo>().header.connection_id;
}

std::uint32_t AnsweredSeq(TestClient& client) {
  const auto answer = client.ReceiveDatagram();
  if (!answer) throw std::runtime_error("no datagram answer");
  return answer->Decode<DatagramEcho>().seq;
}

TEST(Datagrams, FirstDatagramBindsFromTheTcpPeerAndAnswersGoThere) {
  TestServer server(WithTestDatagrams());
  TestClient client(server.Address(), server.Port());
  const std::uint32_t id = Connect(client);
  client.SendRawDatagram(EchoDatagram(5, id));
  const auto raw = client.ReceiveRawDatagram();
  ASSERT_TRUE(raw);
  // The server's datagram: length word (packet + 4), header with the connection id, body.
  Bytes expected = Hex("18000000 4C41414C 00000000 CB000000");
  const Bytes id_bytes = quorvex::to_bytes(id);
  expected.insert(expected.end(), id_bytes.begin(), id_bytes.end());
  const Bytes seq_bytes = Hex("05000000");
  expected.insert(expected.end(), seq_bytes.begin(), seq_bytes.end());
  EXPECT_EQ(ToHex(*raw), ToHex(expected));
  const auto bound = server.Connection(id)->GetDatagramClient();
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->RemoteEndpoint(), client.LocalUdpEndpoint());
}

struct LengthCase {
  std::string name;
  std::int64_t length_minus_size;
  bool handled;
};

void PrintTo(const LengthCase& c, std::ostream* os) {
  *os << c.name;
}

class DatagramLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(DatagramLength, LengthWordAgainstSize) {
  TestServer server(WithTestDatagrams());
  TestClient client(server.Address(), server.Port());
  const std::uint32_t id = Connect(client);
  const std::size_t size = EchoDatagram(1, id).size();
  client.SendRawDatagram(
      EchoDatagram(1, id, static_cast<std::uint32_t>(size + GetParam().length_minus_size)));
  // A good datagram afterwards: the first answer tells whether the one before was handled.
  client.SendRawDatagram(EchoDatagram(2, id));
  EXPECT_EQ(AnsweredSeq(client), GetParam().handled ? 1u : 2u);
  EXPECT_TRUE(server.DatagramErrors().empty());
}

INSTANTIATE_TEST_SUITE_P(Datagrams, DatagramLength,
                         ::testing::Values(LengthCase{"EqualToSizeHandled", 0, true},
                                           LengthCase{"OneLessThanSizeDropped", -1, false},
                                           LengthCase{"SmallerThanSizeDropped", -10, false},
                                           LengthCase{"LargerThanSizeHandled", 100, true}),
                         [](const auto& info) { return info.param.name; });

TEST(Datagrams, IdOfAConnectionFromAnotherAddressIsDropped) {
  TestServer server(WithTestDatagrams());
  TestClient player(server.Address(), server.Port());
  const std::uint32_t id = Connect(player);
  ClientOptions elsewhere;
  elsewhere.tcp_local_address = "127.0.0.2";
  elsewhere.udp_local_address = "127.0.0.2";
  TestClient intruder(server.Address(), server.Port(), elsewhere);
  Connect(intruder);
  ClearSeenPackets();

  intruder.SendRawDatagram(EchoDatagram(66, id));
  // Had the intruder bound the player's connection, this one would match nothing.
  player.SendRawDatagram(EchoDatagram(7, id));
  EXPECT_EQ(AnsweredSeq(player), 7u);
  EXPECT_EQ(server.Connection(id)->GetDatagramClient()->RemoteEndpoint(), player.LocalUdpEndpoint());
  EXPECT_EQ(SeenPackets(), (std::vector<Seen>{{id, kDatagramEchoType, 7}}));
}

TEST(Datagrams, BoundEndpointReachesItsConnectionWhateverIdItNames) {
  TestServer server(WithTestDatagrams());
  TestClient first(server.Address(), server.Port());
  const std::uint32_t first_id = Connect(first);
  TestClient second(server.Address(), server.Port());
  const std::uint32_t second_id = Connect(second);
  second.SendRawDatagram(EchoDatagram(1, second_id));
  EXPECT_EQ(AnsweredSeq(second), 1u);

  ClearSeenPackets();
  // Names the first connection (unbound, same address), but comes from the second's endpoint.
  second.SendRawDatagram(EchoDatagram(2, first_id));
  EXPECT_EQ(AnsweredSeq(second), 2u);
  EXPECT_EQ(SeenPackets(), (std::vector<Seen>{{second_id, kDatagramEchoType, 2}}));
  EXPECT_FALSE(server.Connection(first_id)->GetDatagramClient());
}

TEST(Datagrams, KeepAliveBindsButReachesNoHandler) {
  TestServer server(WithTestDatagrams());
  TestClient client(server.Address(), server.Port());
  const std::uint32_t id = Connect(client);
  client.BindUdp(id);
  // Bound by the tick: a datagram naming no connection now reaches this one. Datagrams are handled
  // one at a time, so once it is answered the tick has been dealt with.
  client.SendRawDatagram(EchoDatagram(8, 999));
  EXPECT_EQ(AnsweredSeq(client), 8u);
  const auto connection = server.Connection(id);
  EXPECT_EQ(connection->GetDatagramClient()->RemoteEndpoint(), client.LocalUdpEndpoint());
  // The keep-alive handler would have raised: this connection has not signed in.
  EXPECT_TRUE(server.DatagramErrors().empty());
  // Bound: the server's datagrams reach the client.
  ASSERT_TRUE(rivo::SendDatagram(*connection, Packet<DatagramEcho>({9})));
  EXPECT_EQ(AnsweredSeq(client), 9u);
}

TEST(Datagrams, TypesThatTravelByTcpAreDroppedAndDoNotBind) {
  TestServer server(WithTestDatagrams());
  TestClient client(server.Address(), server.Port());
  const std::uint32_t id = Connect(client);
  ClearSeenPackets();
  client.SendDatagram(Packet<Echo>({1, "by datagram"}, id));
  client.SendDatagram(Packet<Mishandle>({}, id));
  // Had either bound the connection, this one (naming no connection) would be answered.
  client.SendRawDatagram(EchoDatagram(2, 999));
  client.SendRawDatagram(EchoDatagram(3, id));
  EXPECT_EQ(AnsweredSeq(client), 3u);
  EXPECT_EQ(SeenPackets(), (std::vector<Seen>{{id, kDatagramEchoType, 3}}));
  EXPECT_EQ(server.Connection(id)->IsClosing(), false);
}

TEST(Datagrams, UnhandledDatagramsAreLoggedAndServingGoesOn) {
  TestServer server(WithTestDatagrams());
  TestClient client(server.Address(), server.Port());
  const std::uint32_t id = Connect(client);
  // 19 bytes: the length word and 15 bytes, one short of a header.
  Bytes short_one = EchoDatagram(1, id);
  short_one.resize(19);
  quorvex::store_le<std::uint32_t>(short_one.data(), 19);
  client.SendRawDatagram(short_one);
  client.SendRawDatagram(Bytes{1, 0});
  client.SendRawDatagram(EchoDatagram(2, id));
  EXPECT_EQ(AnsweredSeq(client), 2u);
  // A handler that throws on the datagram road.
  client.SendDatagram(Packet<DatagramThrow>({}, id));
  client.SendRawDatagram(EchoDatagram(3, id));
  EXPECT_EQ(AnsweredSeq(client), 3u);
  EXPECT_EQ(server.DatagramErrors(),
            (std::vector<std::string>{kPastEnd, kPastEnd, std::string(kHandlerFailed)}));
  // And TCP still answers.
  client.Send(Echo{4, {}});
  EXPECT_EQ(client.Expect<Echo>().body.seq, 4u);
}

// Of the client's packets only the vehicle state travels by datagram to a handler, and the
// keep-alive tick binds; every other one, and any server packet, is dropped.
TEST(Datagrams, OnlySyncIsHandledAndTheKeepAliveBindsByDatagram) {
  for (const auto& packet : packets::kClientPackets) {
    const DatagramUse expected = packet.type == PacketType::IncomingSync    ? DatagramUse::Handled
                                 : packet.type == PacketType::KeepAliveTick ? DatagramUse::BindsOnly
                                                                            : DatagramUse::Refused;
    EXPECT_EQ(packet.datagram, expected) << packet.name;
    EXPECT_EQ(packets::ClientDatagramUse(packet.type), expected) << packet.name;
  }
  EXPECT_EQ(packets::ClientDatagramUse(PacketType::MultisyncBroadcast), DatagramUse::Refused);
  EXPECT_EQ(packets::ClientDatagramUse(PacketType::TimesyncPacket), DatagramUse::Refused);
}

}  // namespace datagram_test
}  // namespace
}  // namespace vek::test
