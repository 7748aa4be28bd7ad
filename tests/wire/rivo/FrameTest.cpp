// How the server reads TCP frames: what is handled, what is ignored, and what ends the connection
// by the exception road.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TestPackets.h"
#include "support/Bytes.h"
#include "testclient/TestClient.h"
#include "testclient/TestServer.h"
#include "wire/Quorvex.h"
#include "wire/rivo/TransportLimits.h"

namespace vek::test {
namespace {
namespace frame_test {

using testclient::TestClient;

// Expected text when a read runs past the end of the stream. It covers bodies cut short and length
// words too short to hold a header.
const std::string kPastEnd = "quorvex::read_stream.read<T>() => Can't read past the end of the stream";
// The limit is written out in the expected text, so these cases match only while
// rivo::kMaxFrameLength keeps that value.
std::string TooLong(std::uint32_t length) {
  return "rivo::StreamClient => Frame length " + std::to_string(length) +
         " is over the limit of 1048576 bytes";
}

// The echo handler answers with the seq it was sent, and the cases below check for that seq.
Bytes EchoBody(std::uint32_t seq) {
  return quorvex::to_bytes(Echo{seq, "hi"});
}
Bytes EchoFrame(std::uint32_t seq) {
  return Frame(kEchoType, EchoBody(seq));
}
// Concatenates frames so several of them reach the server in one send, which tests how the reader
// splits a buffer into frames.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// One row of the table. A case with no exception and closed_quietly false must leave the
// connection open and still reading.
struct FrameCase {
  std::string name;
  Bytes sent;
  // The Echo seqs answered, in order; the connection stays open when the case ends with one.
  std::vector<std::uint32_t> answers;
  // Set when the connection ends by the exception road with this text.
  std::optional<std::string> exception;
  // Set when the connection ends without an exception (a mishandled packet).
  bool closed_quietly = false;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const FrameCase& c, std::ostream* os) {
  *os << c.name;
}

class FrameTable : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameTable, HandlesOrEndsTheConnection) {
  const FrameCase& c = GetParam();
  ClearSeenPackets();
  TestServer server;
  TestClient client(server.Address(), server.Port());
  client.SendRaw(c.sent);

  // Each case starts a fresh server with one client, so every answer is expected on connection id
  // 1.
  for (const std::uint32_t seq : c.answers) {
    const auto answer = client.Expect<Echo>();
    EXPECT_EQ(answer.body.seq, seq);
    EXPECT_EQ(answer.header.connection_id, 1u);
  }
  // For a connection that ends, the client must see the close and the server must unlist it. The
  // recorded exceptions must then equal exactly the expected text, or be empty for a quiet close.
  if (c.exception || c.closed_quietly) {
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_TRUE(TestServer::WaitUntil([&] { return server.ListedCount() == 0; }));
    const std::vector<std::string> expected =
        c.exception ? std::vector<std::string>{*c.exception} : std::vector<std::string>{};
    EXPECT_EQ(server.Exceptions(), expected);
  } else {
    // Still reading: one more frame is answered.
    client.SendRaw(EchoFrame(99));
    EXPECT_EQ(client.Expect<Echo>().body.seq, 99u);
    EXPECT_TRUE(server.Exceptions().empty());
    // Still listed, and nothing was recorded: the case left the connection in a normal reading
    // state.
    EXPECT_EQ(server.ListedCount(), 1u);
  }
}

std::vector<FrameCase> Cases() {
  std::vector<FrameCase> cases = {
      {"UnregisteredTypeIgnoredNextFrameRead", Join({Frame(kUnregisteredType), EchoFrame(1)}), {1}, {}},
      {"ServerOnlyTypeIgnored",
       Join({Frame(PacketType::HandshakeResponse, Bytes(8, 0)), EchoFrame(2)}),
       {2},
       {}},
      {"WrongMagicHandledLikeAnyOther", Frame(kEchoType, EchoBody(3), 0, 0x12345678), {3}, {}},
      {"TwoFramesInOneSegmentTwoDispatchesInOrder", Join({EchoFrame(4), EchoFrame(5)}), {4, 5}, {}},
      {"HeaderOnlyBodyWithExtraBytesNotRead", Frame(kHeaderOnlyType, Bytes(8, 0xEE)), {1}, {}},
      {"BodyCutShortEndsConnection",
       Frame(kEchoType, Bytes{1, 0}),
       {},
       "quorvex::serializer.read_object: field 'test::Echo.seq' caught exception - " + kPastEnd},
      {"HandlerThrowsEndsConnection", Frame(kThrowType), {}, std::string(kHandlerFailed)},
      {"MishandledStopsReadingAndCloses", Join({Frame(kMishandleType), EchoFrame(6)}), {}, {}, true},
      {"ExceptionStopsReadingAfterTheFrame",
       Join({Frame(kThrowType), EchoFrame(7)}),
       {},
       std::string(kHandlerFailed)},
      {"LengthAboveTheCapRefusedUnread",
       FrameWithLength(rivo::kMaxFrameLength + 1),
       {},
       TooLong(rivo::kMaxFrameLength + 1)},
      {"LengthNearFourGigabytesRefused", FrameWithLength(0xFFFFFFF0u), {}, TooLong(0xFFFFFFF0u)},
  };
  // A length word that leaves less than a header, down to none at all.
  for (std::uint32_t length = 0; length < 20; ++length) {
    // The length word counts its own 4 bytes, so length 10 sends 6 more bytes and a 10-byte frame.
    // Every length below 20 is shorter than the 20-byte header-only frame, so reading the header
    // runs past the end.
    const Bytes rest(length > 4 ? length - 4 : 0, 0);
    cases.push_back(
        {"Length" + std::to_string(length) + "EndsConnection", FrameWithLength(length, rest), {}, kPastEnd});
  }
  return cases;
}

// Case names become test names, so they must stay valid identifiers.
INSTANTIATE_TEST_SUITE_P(Frames, FrameTable, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

TEST(Frames, FrameAtTheCapIsRead) {
  TestServer server;
  TestClient client(server.Address(), server.Port());
  // Sized so that the length word, header and padding total exactly kMaxFrameLength, the largest
  // frame accepted. The header-only type leaves the padding unread.
  const Bytes rest(rivo::kMaxFrameLength - 4 - kPacketHeaderSize, 0x5A);
  client.SendFrame(Join({HeaderBytes(kHeaderOnlyType), rest}));
  EXPECT_EQ(client.Expect<Echo>().body.seq, 1u);
  EXPECT_TRUE(server.Exceptions().empty());
}

TEST(Frames, FrameOfManyReadChunksArrivesWhole) {
  TestServer server;
  TestClient client(server.Address(), server.Port());
  // Five read chunks plus 123 bytes force the server to join several reads. The cycling letters
  // make any chunk out of place fail the text comparison.
  std::string text(5 * rivo::kFrameReadChunk + 123, 'a');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  client.SendRaw(Frame(kEchoType, quorvex::to_bytes(Echo{4, text})));
  const auto answer = client.Expect<Echo>();
  EXPECT_EQ(answer.body.seq, 4u);
  EXPECT_EQ(answer.body.text, text);
}

TEST(Frames, FrameSplitOverManySegmentsIsOneDispatch) {
  ClearSeenPackets();
  TestServer server;
  TestClient client(server.Address(), server.Port());
  const Bytes frame = EchoFrame(8);
  // One byte per send, with a pause between sends, spreads the frame over many segments.
  // SeenPackets must still show a single dispatch.
  for (const std::uint8_t byte : frame) {
    client.SendRaw(Bytes{byte});
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(client.Expect<Echo>().body.seq, 8u);
  // A Seen entry holds the connection id, the packet type and the seq.
  EXPECT_EQ(SeenPackets(), (std::vector<Seen>{{1, kEchoType, 8}}));
}

TEST(Frames, MishandledFrameIsTheLastOneHandled) {
  ClearSeenPackets();
  TestServer server;
  TestClient client(server.Address(), server.Port());
  client.SendRaw(Join({EchoFrame(1), Frame(kMishandleType), EchoFrame(2)}));
  EXPECT_EQ(client.Expect<Echo>().body.seq, 1u);
  EXPECT_TRUE(client.WaitClosed());
  // The mishandled frame is recorded but the Echo after it is not: reading stops at the frame that
  // answered Mishandled.
  EXPECT_EQ(SeenPackets(), (std::vector<Seen>{{1, kEchoType, 1}, {1, kMishandleType, 0}}));
}

}  // namespace frame_test
}  // namespace
}  // namespace vek::test
