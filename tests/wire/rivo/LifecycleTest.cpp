// Connections end by every road without leaving anything behind.
#include <gtest/gtest.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// From the sanitizer's run-time library, which replaces malloc.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "TestPackets.h"
#include "testclient/TestClient.h"
#include "testclient/TestServer.h"

namespace vek::test {
namespace {
namespace lifecycle_test {

using testclient::TestClient;

// Bytes currently allocated on the heap. Outside the sanitizers this is glibc's mallinfo2 figure
// for allocated bytes in use.
std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// The ways a connection can end; OneCycle drives one connection down one of them.
enum class Road { ClientCloses, ServerCloses, Mishandled, HandlerThrows, CloseAfterSend };
constexpr Road kRoads[] = {Road::ClientCloses, Road::ServerCloses, Road::Mishandled, Road::HandlerThrows,
                           Road::CloseAfterSend};

void OneCycle(TestServer& server, Road road) {
  TestClient client(server.Address(), server.Port());
  // The echo round trip gives the connection id and makes sure the server has listed the
  // connection.
  client.Send(Echo{0, {}});
  const std::uint32_t id = client.Expect<Echo>().header.connection_id;
  switch (road) {
    case Road::ClientCloses:
      client.Close();
      break;
    case Road::ServerCloses:
      server.CloseConnection(id);
      ASSERT_TRUE(client.WaitClosed());
      break;
    case Road::Mishandled:
      client.Send(Mishandle{});
      ASSERT_TRUE(client.WaitClosed());
      break;
    case Road::HandlerThrows:
      client.Send(Throw{});
      ASSERT_TRUE(client.WaitClosed());
      break;
    case Road::CloseAfterSend: {
      const auto connection = server.Connection(id);
      // The 4 KiB frame is queued just before the close. The client must still receive it before
      // it sees the close.
      connection->Send(Packet<Echo>({1, std::string(4096, 'z')}));
      server.CloseConnection(id);
      EXPECT_EQ(client.Expect<Echo>().body.seq, 1u);
      ASSERT_TRUE(client.WaitClosed());
      break;
    }
  }
}

TEST(Lifecycle, TwoThousandConnectCloseCyclesLeaveNoConnectionAliveAndMemoryFlat) {
  constexpr int kCycles = 2000;
  constexpr int kWarmUp = 250;
  // A leaked connection costs well over a kilobyte; allocator caches settle during the warm-up.
  constexpr std::size_t kAllowedGrowth = 256 * 1024;
  TestServer server;
  std::size_t after_warm_up = 0;
  for (int i = 0; i < kCycles; ++i) {
    // i % 5 rotates through the roads, so each of them runs 400 times.
    OneCycle(server, kRoads[i % std::size(kRoads)]);
    // After 250 warm-up cycles, all connection objects must be gone before the baseline is taken.
    // Otherwise a live connection would inflate the baseline.
    if (i + 1 == kWarmUp) {
      ASSERT_TRUE(TestServer::WaitUntil([&] { return server.LiveConnectionObjects() == 0; }));
      after_warm_up = HeapInUse();
    }
  }
  EXPECT_TRUE(TestServer::WaitUntil([&] { return server.LiveConnectionObjects() == 0; }))
      << server.LiveConnectionObjects() << " connection objects still alive";
  EXPECT_EQ(server.ListedCount(), 0u);
  // Every cycle opened exactly one accepted connection.
  EXPECT_EQ(server.AcceptedCount(), static_cast<std::uint32_t>(kCycles));
  const std::size_t at_end = HeapInUse();
  EXPECT_LT(at_end, after_warm_up + kAllowedGrowth) << "heap grew from " << after_warm_up << " to " << at_end;
}

}  // namespace lifecycle_test
}  // namespace
}  // namespace vek::test
