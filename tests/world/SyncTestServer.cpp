/*
 * Runs a VehicleTestServer on a ManualClock so the test decides when the sync broadcaster's passes
 * happen. The constructor waits for the broadcaster's first pass and its first wait.
 * AdvanceAndSettle notes the pass and wait counts, moves the clock, waits until a new wait begins
 * and returns the passes run in between. NextPass is one period of that and demands exactly one
 * pass. Connect, Broadcaster and Network reach through to the wrapped server.
 */
#include "world/SyncTestServer.h"
#include "support/ManualClock.h"

#include <stdexcept>
#include <utility>

#include "core/NetworkService.h"
#include "server/ServerServices.h"
#include "support/WaitFor.h"
#include "world/SyncBroadcaster.h"

namespace vek::test {

namespace {

// 2024-01-01 in 100-ns ticks since 1970.
constexpr std::int64_t kStart = 17'040'672'000'000'000;

}  // namespace

// clock_ must exist before server_ is built, because the server is handed it; the members'
// declaration order gives that. If the first pass and wait never show within WaitFor, construction
// throws instead of leaving tests racing the thread's start.
SyncTestServer::SyncTestServer(SyncWorldOptions options)
    : options_(options),
      clock_(std::make_shared<ManualClock>(kStart)),
      server_({.verify_attributes = options.verify_attributes,
               .verify_sync = options.verify_sync,
               .clock = clock_,
               .sync_rate = options.broadcast_rate}) {
  // The first pass runs at once, before any player is there; then the thread waits for the next.
  if (!WaitFor([&] { return Broadcaster().PassesDone() == 1 && Broadcaster().WaitsBegun() > 0; })) {
    throw std::runtime_error("SyncTestServer: the broadcaster did not start");
  }
}

SyncTestServer::Client SyncTestServer::Connect(const std::string& name, bool bind_udp,
                                               testclient::ClientOptions options) {
  return server_.Connect(name, bind_udp, std::move(options));
}

server::SyncBroadcaster& SyncTestServer::Broadcaster() const {
  return *server_.Chat().Whole().Services().sync_broadcaster;
}

server::NetworkService& SyncTestServer::Network() const {
  return *server_.Chat().Whole().Services().network;
}

// One second divided by the rate: at the default 20 passes a second, 1,000,000,000 ns / 20 = 50
// ms.
server::Clock::Duration SyncTestServer::Period() const {
  return std::chrono::duration_cast<server::Clock::Duration>(
      std::chrono::nanoseconds(std::chrono::seconds(1)) / options_.broadcast_rate);
}

// The counts are read before the clock moves, so a pass set off by this step falls in the
// difference. A step covering several periods can return more than one.
std::uint64_t SyncTestServer::AdvanceAndSettle(server::Clock::Duration step) {
  server::SyncBroadcaster& broadcaster = Broadcaster();
  const std::uint64_t passes = broadcaster.PassesDone();
  const std::uint64_t waits = broadcaster.WaitsBegun();
  clock_->Advance(step);
  // The thread waits again only once the passes that were due have run.
  if (!WaitFor([&] { return broadcaster.WaitsBegun() > waits; })) {
    throw std::runtime_error("SyncTestServer: the broadcaster did not wait again");
  }
  return broadcaster.PassesDone() - passes;
}

void SyncTestServer::NextPass() {
  if (AdvanceAndSettle(Period()) != 1) throw std::runtime_error("SyncTestServer: not exactly one pass ran");
}

}  // namespace vek::test
