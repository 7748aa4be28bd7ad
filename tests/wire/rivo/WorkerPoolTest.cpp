// Handlers that run on the worker pool: they run off the I/O threads, hold up no other
// connection, and their own connection reads no further frame until they are done, so its
// answers keep their order. Their failures take the connection's usual roads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include <boost/asio/thread_pool.hpp>

#include "TestPackets.h"
#include "testclient/TestClient.h"
#include "wire/Packet.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/FairWorkPool.h"
#include "wire/rivo/HandlerOutcome.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::test {
namespace {
namespace worker_pool_test {

using testclient::TestClient;

// Held by its handler until the test opens the gate; answered with Echo{seq}.
struct Block {
  std::uint32_t seq = 0;
  // These type numbers differ from the shared test types, so this program's table can register
  // them alongside Echo.
  static constexpr PacketType packet_type = static_cast<PacketType>(230);
  static constexpr Direction direction = Direction::FromClient;
  static constexpr std::string_view type_name = "test::Block";
  static constexpr auto fields() { return quorvex::fields(quorvex::field("seq", &Block::seq)); }
};

// Its strand handler hands the rest on to the worker pool, where it waits like Block's.
struct Continue {
  std::uint32_t seq = 0;
  static constexpr PacketType packet_type = static_cast<PacketType>(233);
  static constexpr Direction direction = Direction::FromClient;
  static constexpr std::string_view type_name = "test::Continue";
  static constexpr auto fields() { return quorvex::fields(quorvex::field("seq", &Continue::seq)); }
};

// Its worker-pool handler throws kHandlerFailed.
struct PoolThrow {
  static constexpr PacketType packet_type = static_cast<PacketType>(231);
  static constexpr Direction direction = Direction::FromClient;
  static constexpr std::string_view type_name = "test::PoolThrow";
  static constexpr auto fields() { return quorvex::fields(); }
};

// Its worker-pool handler returns Mishandled.
struct PoolMishandle {
  static constexpr PacketType packet_type = static_cast<PacketType>(232);
  static constexpr Direction direction = Direction::FromClient;
  static constexpr std::string_view type_name = "test::PoolMishandle";
  static constexpr auto fields() { return quorvex::fields(); }
};

// The gate the Block handler waits at, and where it ran.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  // Counts handlers that have reached the gate; WaitForBlockedHandler waits for it to become
  // non-zero.
  int waiting = 0;
  // Starts true and is ANDed by every gated handler, so a single run off the pool leaves it false
  // for the rest of the test.
  bool ran_on_pool = true;
};
// Globals, because registered handlers are plain function pointers that capture no state; SetUp
// resets them for each test.
Gate gate;
boost::asio::thread_pool* current_pool = nullptr;

rivo::HandlerResult WaitAtGateThenEcho(rivo::DualConnection& connection, std::uint32_t seq) {
  {
    std::unique_lock lock(gate.mutex);
    // running_in_this_thread on pool_'s executor is true only on one of pool_'s own threads.
    gate.ran_on_pool = gate.ran_on_pool && current_pool->get_executor().running_in_this_thread();
    ++gate.waiting;
    // Both sides wait on the same condition variable: the test waits for waiting > 0 and handlers
    // wait for open, so notify_all wakes both.
    gate.changed.notify_all();
    gate.changed.wait(lock, [] { return gate.open; });
  }
  // The answer is sent only after the gate opens, so its order against the Echo queued behind it
  // shows whether that frame waited.
  connection.Send(Packet<Echo>(Echo{seq, "blocked"}, connection.ConnectionId()));
  return rivo::HandlerResult::Handled;
}

rivo::HandlerResult OnBlock(rivo::DualConnection& connection, const Packet<Block>& packet) {
  return WaitAtGateThenEcho(connection, packet.body.seq);
}

rivo::HandlerOutcome OnContinue(rivo::DualConnection&, const Packet<Continue>& packet) {
  // The strand handler does no waiting itself; the returned outcome runs WaitAtGateThenEcho on the
  // pool with the seq copied out of the packet.
  return rivo::HandlerOutcome::ContinueOnWorkerPool(
      [seq = packet.body.seq](rivo::DualConnection& on) { return WaitAtGateThenEcho(on, seq); });
}

rivo::HandlerResult OnPoolThrow(rivo::DualConnection&, const Packet<PoolThrow>&) {
  throw std::runtime_error(std::string(kHandlerFailed));
}

rivo::HandlerResult OnPoolMishandle(rivo::DualConnection&, const Packet<PoolMishandle>&) {
  return rivo::HandlerResult::Mishandled;
}

std::atomic<int> echoes_handled{0};

rivo::HandlerResult OnEchoHere(rivo::DualConnection& connection, const Packet<Echo>& packet) {
  // Tests read this count to see whether a frame queued behind held or failed pool work was
  // handled early.
  ++echoes_handled;
  connection.Send(Packet<Echo>(packet.body, connection.ConnectionId()));
  return rivo::HandlerResult::Handled;
}

class WorkerPool : public ::testing::Test {
 protected:
  void SetUp() override {
    gate.open = false;
    gate.waiting = 0;
    gate.ran_on_pool = true;
    echoes_handled = 0;
    current_pool = &pool_;
    auto handlers = std::make_shared<rivo::HandlerSystem>(
        rivo::HandlerSystem::SessionGate{}, std::make_shared<rivo::FairWorkPool>(pool_.get_executor(), 1));
    handlers->Register<Block, &OnBlock>(rivo::kAnyOnWorkerPool);
    handlers->Register<Continue, &OnContinue>(rivo::kAnyOnStrand);
    handlers->Register<PoolThrow, &OnPoolThrow>(rivo::kAnyOnWorkerPool);
    handlers->Register<PoolMishandle, &OnPoolMishandle>(rivo::kAnyOnWorkerPool);
    handlers->Register<Echo, &OnEchoHere>(rivo::kAnyOnStrand);
    testclient::TestServerOptions options;
    options.handlers = handlers;
    server_ = std::make_unique<TestServer>(options);
  }

  void TearDown() override {
    // The gate is opened first so that a handler still waiting returns; otherwise the server
    // teardown and pool_.join could block for good on that pool thread.
    OpenGate();
    server_.reset();
    pool_.join();
    // Cleared only after join, so no handler still running can read a dangling pointer.
    current_pool = nullptr;
  }

  static void OpenGate() {
    std::lock_guard lock(gate.mutex);
    gate.open = true;
    gate.changed.notify_all();
  }

  static bool WaitForBlockedHandler() {
    std::unique_lock lock(gate.mutex);
    // The 30-second limit makes a handler that never arrives fail the test instead of hanging it.
    return gate.changed.wait_for(lock, std::chrono::seconds(30), [] { return gate.waiting > 0; });
  }

  std::unique_ptr<TestClient> Connect() {
    return std::make_unique<TestClient>(server_->Address(), server_->Port());
  }

  // held (seq 1) waits at the gate on the pool, with an Echo (seq 2) sent behind it.
  template <class Held>
  void HeldWorkHoldsUpOnlyItsOwnConnection(const Held& held, std::string_view what) {
    auto blocked = Connect();
    auto other = Connect();

    blocked->Send(held);
    blocked->Send(Echo{2, "after"});
    ASSERT_TRUE(WaitForBlockedHandler());

    // Another connection is answered while the handler is held.
    other->Send(Echo{3, "other"});
    const auto answer = other->Expect<Echo>();
    EXPECT_EQ(answer.body.seq, 3u);
    // A count of 1 means only the other connection's Echo ran; 2 would mean seq 2 got past the
    // held frame.
    EXPECT_EQ(echoes_handled.load(), 1) << "a frame behind " << what << " was handled";

    OpenGate();
    // The blocked connection's frames are answered in the order they were sent.
    EXPECT_EQ(blocked->Expect<Echo>().body.seq, 1u);
    EXPECT_EQ(blocked->Expect<Echo>().body.seq, 2u);
    std::lock_guard lock(gate.mutex);
    EXPECT_TRUE(gate.ran_on_pool) << what << " ran on an I/O thread";
  }

  boost::asio::thread_pool pool_{2};
  std::unique_ptr<TestServer> server_;
};

TEST_F(WorkerPool, ABlockedHandlerHoldsUpNoOtherConnectionAndItsOwnNextFrameWaits) {
  HeldWorkHoldsUpOnlyItsOwnConnection(Block{1}, "a worker-pool handler");
}

TEST_F(WorkerPool, TheRestAStrandHandlerHandsOnRunsOnThePoolAndItsConnectionsNextFrameWaits) {
  HeldWorkHoldsUpOnlyItsOwnConnection(Continue{1}, "the rest a strand handler handed on");
}

TEST_F(WorkerPool, ManyFramesBehindAWorkerPoolHandlerKeepTheirOrder) {
  // The gate is open from the start, so Block handlers pass straight through and only the order of
  // answers is tested.
  OpenGate();
  auto client = Connect();
  for (std::uint32_t seq = 0; seq < 40; ++seq) {
    // Even seqs run on the pool and odd ones on the strand, so answers 0 to 39 in order show that
    // each frame waited for the pool work before it.
    if (seq % 2 == 0) {
      client->Send(Block{seq});
    } else {
      client->Send(Echo{seq, "here"});
    }
  }
  for (std::uint32_t seq = 0; seq < 40; ++seq) EXPECT_EQ(client->Expect<Echo>().body.seq, seq);
}

TEST_F(WorkerPool, AWorkerPoolHandlerThatThrowsEndsItsConnectionOnTheExceptionRoad) {
  auto client = Connect();
  client->Send(PoolThrow{});
  client->Send(Echo{5, "never"});
  EXPECT_TRUE(client->WaitClosed());
  EXPECT_EQ(echoes_handled.load(), 0) << "a frame behind the failed one was handled";
  // The thrown message reaching the server's exception list shows the failure took the exception
  // road.
  EXPECT_EQ(server_->Exceptions(), std::vector<std::string>{std::string(kHandlerFailed)});
  // Waiting for zero live objects shows the failed connection was released as well as closed.
  EXPECT_TRUE(TestServer::WaitUntil([&] { return server_->LiveConnectionObjects() == 0; }));
}

TEST_F(WorkerPool, AWorkerPoolHandlerThatMishandlesEndsItsConnection) {
  auto client = Connect();
  client->Send(PoolMishandle{});
  client->Send(Echo{6, "never"});
  EXPECT_TRUE(client->WaitClosed());
  EXPECT_EQ(echoes_handled.load(), 0) << "a frame behind the mishandled one was handled";
  // Mishandled closes the connection without adding anything to the exception list.
  EXPECT_TRUE(server_->Exceptions().empty());
  EXPECT_TRUE(TestServer::WaitUntil([&] { return server_->LiveConnectionObjects() == 0; }));
}

}  // namespace worker_pool_test
}  // namespace
}  // namespace vek::test
