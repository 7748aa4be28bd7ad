// How the server's packets leave a connection: whole frames, in push order, and what a close
// does to the frames still waiting.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "CapturedLog.h"
#include "TestPackets.h"
#include "support/Bytes.h"
#include "testclient/TestClient.h"
#include "testclient/TestServer.h"
#include "wire/packets/carsync.h"
#include "wire/packets/core.h"

namespace vek::test {
namespace {
namespace send_queue_test {

using testclient::TestClient;

// Connects and waits until the server lists the connection; returns it.
std::shared_ptr<rivo::DualConnection> Accepted(TestServer& server, TestClient& client) {
  // After the echo round trip the server has accepted and listed the connection, so Connection(id)
  // can find it.
  client.Send(Echo{0, {}});
  const auto id = client.Expect<Echo>().header.connection_id;
  return server.Connection(id);
}

TEST(SendQueue, HeaderOnlyPacketIsATwentyByteFrame) {
  TestServer server;
  TestClient client(server.Address(), server.Port());
  const auto connection = Accepted(server, client);
  ASSERT_TRUE(connection->Send(Packet<packets::core::KeepAliveTick>({}, 7)));
  // The first word, 0x14 = 20, is the whole frame's length including the length word itself.
  EXPECT_EQ(ToHex(*client.ReceiveRaw(20)), ToHex(Hex("14000000 4C41414C 00000000 05000000 07000000")));
}

TEST(SendQueue, ServerDespawnIsTwentyOneBytesWithItsZeroByte) {
  TestServer server;
  TestClient client(server.Address(), server.Port());
  const auto connection = Accepted(server, client);
  ASSERT_TRUE(connection->Send(Packet<packets::carsync::PlayerDespawned>({}, 3)));
  // One byte more than the header-only frame, and the length word reads 0x15 = 21.
  EXPECT_EQ(ToHex(*client.ReceiveRaw(21)), ToHex(Hex("15000000 4C41414C 00000000 20000000 03000000 00")));
}

TEST(SendQueue, PushesFromManyThreadsArriveWholeAndInEachThreadsOrder) {
  constexpr std::uint32_t kThreads = 4;
  constexpr std::uint32_t kPerThread = 2000;
  TestServer server;
  TestClient client(server.Address(), server.Port());
  const auto connection = Accepted(server, client);

  // Joined however the test ends.
  std::vector<std::jthread> senders;
  for (std::uint32_t t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t] {
      // Each thread sends its seqs in rising order. Only the order within a thread is checked;
      // threads may interleave freely.
      for (std::uint32_t seq = 0; seq < kPerThread; ++seq) connection->Send(Packet<Ordered>({t, seq}));
    });
  }
  // Maps each thread to the next seq it must send. A reordered or torn frame fails the ASSERT on
  // the first packet that does not match.
  std::map<std::uint32_t, std::uint32_t> next;
  for (std::uint32_t i = 0; i < kThreads * kPerThread; ++i) {
    const auto packet = client.Expect<Ordered>();
    ASSERT_EQ(packet.body.seq, next[packet.body.thread]++) << "thread " << packet.body.thread;
  }
  // Clearing the vector joins the senders before the final counts are checked.
  senders.clear();
  for (std::uint32_t t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kPerThread);
}

TEST(SendQueue, CloseAfterSendDeliversTheQueuedFramesThenCloses) {
  TestServer server;
  TestClient client(server.Address(), server.Port());
  const auto connection = Accepted(server, client);
  // 512 KiB is a frame large enough to stay queued after the close is asked for. Both queued
  // frames must still arrive before the close.
  const std::string big(512 * 1024, 'x');
  ASSERT_TRUE(connection->Send(Packet<Echo>({1, big})));
  ASSERT_TRUE(connection->Send(Packet<Echo>({2, "last"})));
  ASSERT_TRUE(server.CloseConnection(connection->ConnectionId()));
  // Pushed after the close: dropped.
  EXPECT_FALSE(connection->Send(Packet<Echo>({3, "late"})));

  const auto first = client.Expect<Echo>();
  EXPECT_EQ(first.body.seq, 1u);
  EXPECT_EQ(first.body.text, big);
  EXPECT_EQ(client.Expect<Echo>().body.seq, 2u);
  EXPECT_TRUE(client.WaitClosed());
}

TEST(SendQueue, OnePacketSharedByManyConnectionsReachesEachWhole) {
  TestServer server;
  TestClient first(server.Address(), server.Port());
  TestClient second(server.Address(), server.Port());
  const std::vector<std::shared_ptr<rivo::DualConnection>> connections = {Accepted(server, first),
                                                                          Accepted(server, second)};
  // One serialized buffer is pushed to both connections. Once both queues have written it, only
  // this reference remains.
  const auto packet =
      std::make_shared<const std::vector<std::uint8_t>>(SerializePacket(Packet<Echo>({5, "for all"})));
  for (const auto& connection : connections) ASSERT_TRUE(connection->SendShared(packet));
  for (TestClient* client : {&first, &second}) {
    const auto echo = client->Expect<Echo>();
    EXPECT_EQ(echo.body.seq, 5u);
    EXPECT_EQ(echo.body.text, "for all");
  }
  // Written everywhere: the queues hold the bytes no longer.
  EXPECT_TRUE(TestServer::WaitUntil([&] { return packet.use_count() == 1; }));
}

TEST(SendQueue, ClientThatStopsReadingIsClosedAtTheQueueBound) {
  CapturedLog log;
  testclient::TestServerOptions options;
  options.stream.logger = log.Logger();
  TestServer server(options);
  TestClient client(server.Address(), server.Port());
  auto connection = Accepted(server, client);
  const Packet<Echo> chunk({1, std::string(16 * 1024, 'q')});
  std::size_t pushed = 0;
  // The client reads nothing; the socket buffers fill and then the queue does.
  while (connection->Send(chunk)) {
    // Counts bytes of accepted chunks only; the loop ends at the first refused Send.
    pushed += 16 * 1024;
    ASSERT_LT(pushed, 64u * 1024 * 1024) << "the queue never refused a packet";
  }
  // The queue took at least the bound minus one chunk before refusing. The log line writes that
  // bound out as 8388608 bytes.
  EXPECT_GE(pushed, rivo::kMaxSendQueueBytes - 16 * 1024);
  // The transport closed it, and the server's error road took it off the list.
  EXPECT_TRUE(TestServer::WaitUntil([&] { return server.ListedCount() == 0; }));
  // Dropping the test's reference lets the server free the connection object.
  connection.reset();
  EXPECT_TRUE(TestServer::WaitUntil([&] { return server.LiveConnectionObjects() == 0; }));
  EXPECT_TRUE(client.WaitClosed());
  // Why, in the log the stream was given.
  EXPECT_EQ(log.Lines(),
            std::vector<std::string>{"rivo::StreamClient => Closing the connection of 127.0.0.1:" +
                                     std::to_string(client.LocalTcpEndpoint().port()) +
                                     ": more than 8388608 bytes wait to be sent"});
}

TEST(SendQueue, CloseOfAClientThatNeverReadsEndsAfterTheLinger) {
  testclient::TestServerOptions options;
  options.stream.close_linger = std::chrono::milliseconds(100);
  TestServer server(options);
  TestClient client(server.Address(), server.Port());
  // The loop below queues 448 × 16 KiB = 7 MiB, below the 8388608-byte bound shown in the log line
  // of the previous test, so nothing is refused.
  auto connection = Accepted(server, client);
  // More than the socket buffers take, less than the queue bound: frames stay queued.
  for (int i = 0; i < 448; ++i) ASSERT_TRUE(connection->Send(Packet<Echo>({1, std::string(16 * 1024, 'q')})));
  const std::uint32_t id = connection->ConnectionId();
  connection.reset();
  // The client never reads, so the queued frames cannot drain. The 100 ms linger must still let
  // the close finish and free the object.
  ASSERT_TRUE(server.CloseConnection(id));
  EXPECT_TRUE(TestServer::WaitUntil([&] { return server.LiveConnectionObjects() == 0; }));
  EXPECT_TRUE(client.WaitClosed());
}

}  // namespace send_queue_test
}  // namespace
}  // namespace vek::test
