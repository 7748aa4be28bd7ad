// One client pipelining 20-byte frames (a header and no body) into the in-process transport
// server, whose handler does nothing: the server's CPU time per frame. The argument is how many
// frames the client lets run ahead of the handler; each frame leaves in a send of its own.
#include <benchmark/benchmark.h>

#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "BenchSupport.h"
#include "testclient/TestServer.h"
#include "wire/Endian.h"
#include "wire/Packet.h"
#include "wire/PacketHeader.h"
#include "wire/rivo/HandlerSystem.h"

namespace {

using vek::testclient::TestServer;

// Frames per timed iteration.
constexpr std::uint64_t kFramesPerIteration = 20'000;

// A packet type no part of the protocol uses; its handler only counts.
struct BenchNoop {
  static constexpr auto packet_type = static_cast<vek::PacketType>(230);
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr std::string_view type_name = "bench::Noop";
  // No fields, so the frame is the length prefix and header with no body.
  static constexpr auto fields() { return quorvex::fields(); }
};

// Shared by the server's handler threads and the client loop, which reads it to bound how far
// sending runs ahead; it is global, so it keeps counting across every run of the benchmark.
std::atomic<std::uint64_t> handled{0};

rivo::HandlerResult OnNoop(rivo::DualConnection&, const vek::Packet<BenchNoop>&) {
  handled.fetch_add(1, std::memory_order_relaxed);
  return rivo::HandlerResult::Handled;
}

std::shared_ptr<const rivo::HandlerSystem> BenchHandlers() {
  auto handlers = std::make_shared<rivo::HandlerSystem>();
  handlers->Register<BenchNoop, &OnNoop>(rivo::kAnyOnStrand);
  return handlers;
}

vek::testclient::TestServerOptions WithNoopHandler() {
  vek::testclient::TestServerOptions options;
  options.handlers = BenchHandlers();
  return options;
}

// The leading little-endian length counts itself, so a 20-byte frame stores 20; magic and packet
// type sit at header offsets 0 and 8, and the rest stays zero.
std::vector<std::uint8_t> NoopFrame() {
  std::vector<std::uint8_t> frame(4 + vek::kPacketHeaderSize);
  quorvex::store_le<std::uint32_t>(frame.data(), static_cast<std::uint32_t>(frame.size()));
  quorvex::store_le<std::uint32_t>(frame.data() + 4, vek::kPacketMagic);
  quorvex::store_le<std::uint32_t>(frame.data() + 12, static_cast<std::uint32_t>(BenchNoop::packet_type));
  return frame;
}

void BM_FrameCpu(benchmark::State& state) {
  const auto ahead = static_cast<std::uint64_t>(state.range(0));
  TestServer server(WithNoopHandler());
  const int fd = vek::bench::ConnectLoopback(server.Port());
  if (fd < 0) {
    // A negative fd carries the errno, hence the negation for strerror.
    state.SkipWithError(("connect: " + std::string(std::strerror(-fd))).c_str());
    return;
  }
  const int on = 1;
  // Without this, the kernel may join small sends, and frames would no longer leave one per send.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const std::vector<std::uint8_t> frame = NoopFrame();

  // Starting from the current count makes sent minus handled the frames still in flight, even
  // after earlier runs.
  std::uint64_t sent = handled.load();
  double server_cpu = 0;
  std::uint64_t frames = 0;
  for (auto _ : state) {
    const vek::bench::ServerCpuClock clock;
    const std::uint64_t target = sent + kFramesPerIteration;
    while (sent < target) {
      // With ahead 16, the next frame goes out only once at most 15 sent frames are unhandled; a
      // false return means the wait gave up.
      const bool room =
          vek::bench::SpinUntil([&] { return sent - handled.load(std::memory_order_relaxed) < ahead; });
      // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; a short send
      // counts as failure too.
      if (!room || send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
        state.SkipWithError("the server stopped taking frames");
        close(fd);
        return;
      }
      ++sent;
    }
    // The clock is read only after every frame of this iteration is handled, so all their server
    // work is counted.
    if (!vek::bench::SpinUntil([&] { return handled.load(std::memory_order_relaxed) >= target; })) {
      state.SkipWithError("the server stopped handling frames");
      break;
    }
    server_cpu += clock.Seconds();
    frames += kFramesPerIteration;
  }
  // For example, 0.4 CPU seconds over 20,000 frames gives 20 microseconds per frame.
  state.counters["cpu_us_per_frame"] = server_cpu * 1e6 / static_cast<double>(frames);
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  close(fd);
}

BENCHMARK(BM_FrameCpu)->Arg(16)->Arg(1024)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
