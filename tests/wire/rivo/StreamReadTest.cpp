// How a stream hands on the frames it reads: every frame buffered in order, none after a close,
// none while a frame's handling is suspended, and a large frame held in little more memory than
// has arrived.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>

#include "support/Bytes.h"
#include "testclient/TestServer.h"
#include "wire/Endian.h"
#include "wire/rivo/StreamClient.h"
#include "wire/rivo/TransportLimits.h"

namespace vek::test {
namespace {
namespace stream_read_test {

namespace asio = boost::asio;
using asio::ip::tcp;
using rivo::FrameVerdict;
using testclient::TestServer;

// A frame of these tests: the length word, a u32 sequence number, then `extra` bytes that
// repeat the number's low byte.
Bytes SeqFrame(std::uint32_t seq, std::size_t extra = 0) {
  Bytes frame(8 + extra, static_cast<std::uint8_t>(seq));
  quorvex::store_le<std::uint32_t>(frame.data(), static_cast<std::uint32_t>(frame.size()));
  quorvex::store_le<std::uint32_t>(frame.data() + 4, seq);
  return frame;
}

// Frames first..last, each with seq % 23 extra bytes when varied, in one byte string.
Bytes SeqFrames(std::uint32_t first, std::uint32_t last, bool varied = false) {
  Bytes all;
  for (std::uint32_t seq = first; seq <= last; ++seq) {
    const Bytes frame = SeqFrame(seq, varied ? seq % 23 : 0);
    all.insert(all.end(), frame.begin(), frame.end());
  }
  return all;
}

std::vector<std::uint32_t> Range(std::uint32_t first, std::uint32_t last) {
  std::vector<std::uint32_t> seqs;
  for (std::uint32_t seq = first; seq <= last; ++seq) seqs.push_back(seq);
  return seqs;
}

// The sequence numbers of the frames handed on, in order; a frame whose bytes are not those sent
// is recorded as 0.
class SeenFrames {
 public:
  void Add(std::span<const std::uint8_t> frame) {
    std::uint32_t seq = 0;
    if (frame.size() >= 4) {
      seq = quorvex::load_le<std::uint32_t>(frame.data());
      for (std::size_t i = 4; i < frame.size(); ++i) {
        if (frame[i] != static_cast<std::uint8_t>(seq)) seq = 0;
      }
    }
    std::lock_guard lock(mutex_);
    seqs_.push_back(seq);
  }
  std::vector<std::uint32_t> Seqs() const {
    std::lock_guard lock(mutex_);
    return seqs_;
  }
  std::size_t Count() const {
    std::lock_guard lock(mutex_);
    return seqs_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::uint32_t> seqs_;
};

// One loopback TCP connection: the test writes to its peer end; the accepted end becomes a
// StreamClient run by two I/O threads.
class Loopback {
 public:
  Loopback()
      : work_(asio::make_work_guard(io_)),
        acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        peer_(peer_io_),
        accepted_(io_) {
    peer_.connect(acceptor_.local_endpoint());
    acceptor_.accept(accepted_);
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~Loopback() {
    stream_.reset();
    work_.reset();
    threads_.clear();
  }

  void Write(const Bytes& bytes) { asio::write(peer_, asio::buffer(bytes)); }

  // Waits until the accepted end holds n bytes (before Start), so the stream finds them at once.
  bool WaitBuffered(std::size_t n) {
    return TestServer::WaitUntil([&] { return accepted_.available() >= n; });
  }

  // Builds the stream over the accepted end and starts reading; Stream() is set before any
  // callback runs.
  void Start(rivo::StreamClient::Callbacks callbacks, rivo::StreamOptions options = {}) {
    stream_ =
        std::make_unique<rivo::StreamClient>(std::move(accepted_), std::move(callbacks), std::move(options));
    stream_->BeginRead();
  }
  rivo::StreamClient& Stream() { return *stream_; }

  // Returns once the stream's strand has run a handler posted now: every callback already due
  // by then has run.
  bool Settle() {
    auto done = std::make_shared<std::atomic<bool>>(false);
    asio::post(stream_->Strand(), [done] { done->store(true); });
    return TestServer::WaitUntil([&] { return done->load(); });
  }

  // Whether the peer end sees the stream's end within the time-out.
  bool PeerSeesClose() {
    peer_.non_blocking(true);
    std::uint8_t sink[256];
    return TestServer::WaitUntil([&] {
      boost::system::error_code ec;
      peer_.read_some(asio::buffer(sink), ec);
      return ec && ec != asio::error::would_block;
    });
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  tcp::acceptor acceptor_;
  asio::io_context peer_io_;
  tcp::socket peer_;
  tcp::socket accepted_;
  std::unique_ptr<rivo::StreamClient> stream_;
  std::vector<std::jthread> threads_;
};

// Set while the stream's callbacks are held: the stream has released them once it expires.
struct CallbacksHeld {
  std::shared_ptr<int> token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  bool WaitReleased() const {
    return TestServer::WaitUntil([&] { return watch.expired(); });
  }
};

TEST(StreamRead, CloseInAFrameCallbackHandsOnNoFrameBufferedBehindIt) {
  Loopback loop;
  const Bytes frames = SeqFrames(1, 3);
  loop.Write(frames);
  ASSERT_TRUE(loop.WaitBuffered(frames.size()));
  SeenFrames seen;
  CallbacksHeld held;
  rivo::StreamClient::Callbacks callbacks;
  callbacks.on_frame = [&seen, &loop, token = std::move(held.token)](std::span<const std::uint8_t> frame) {
    seen.Add(frame);
    loop.Stream().Close();
    return FrameVerdict::ReadOn;
  };
  loop.Start(std::move(callbacks));
  EXPECT_TRUE(held.WaitReleased());
  EXPECT_EQ(seen.Seqs(), std::vector<std::uint32_t>{1});
  EXPECT_TRUE(loop.PeerSeesClose());
}

struct InOneGoCase {
  std::string name;
  std::uint32_t frames;
  bool varied;
};

void PrintTo(const InOneGoCase& c, std::ostream* os) {
  *os << c.name;
}

class FramesInOneGo : public ::testing::TestWithParam<InOneGoCase> {};

TEST_P(FramesInOneGo, AllHandedOnInOrder) {
  Loopback loop;
  SeenFrames seen;
  rivo::StreamClient::Callbacks callbacks;
  callbacks.on_frame = [&seen](std::span<const std::uint8_t> frame) {
    seen.Add(frame);
    return FrameVerdict::ReadOn;
  };
  loop.Start(std::move(callbacks));
  loop.Write(SeqFrames(1, GetParam().frames, GetParam().varied));
  ASSERT_TRUE(TestServer::WaitUntil([&] { return seen.Count() >= GetParam().frames; }));
  EXPECT_EQ(seen.Seqs(), Range(1, GetParam().frames));
}

INSTANTIATE_TEST_SUITE_P(StreamRead, FramesInOneGo,
                         ::testing::Values(InOneGoCase{"FiveHundredSmallFramesInOneSegment", 500, false},
                                           // About 57 KB: frames cross the read buffer's end.
                                           InOneGoCase{"ThreeThousandFramesOfMixedSizes", 3000, true}),
                         [](const auto& info) { return info.param.name; });

struct ResumeCase {
  std::string name;
  bool read_on;
  std::vector<std::uint32_t> handed_on;
};

void PrintTo(const ResumeCase& c, std::ostream* os) {
  *os << c.name;
}

class SuspendedReading : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(SuspendedReading, FramesBehindASuspendedOneWaitForTheResume) {
  Loopback loop;
  const Bytes first = SeqFrames(1, 5);
  loop.Write(first);
  ASSERT_TRUE(loop.WaitBuffered(first.size()));
  SeenFrames seen;
  CallbacksHeld held;
  rivo::StreamClient::Callbacks callbacks;
  callbacks.on_frame = [&seen, token = std::move(held.token)](std::span<const std::uint8_t> frame) {
    seen.Add(frame);
    return seen.Count() == 2 ? FrameVerdict::Suspend : FrameVerdict::ReadOn;
  };
  loop.Start(std::move(callbacks));
  ASSERT_TRUE(TestServer::WaitUntil([&] { return seen.Count() >= 2; }));
  // Frames 3 to 5 were buffered with the first two; had they been handed on, they would have been
  // by the time the strand runs the next handler.
  ASSERT_TRUE(loop.Settle());
  EXPECT_EQ(seen.Seqs(), Range(1, 2));
  loop.Write(SeqFrames(6, 7));

  loop.Stream().ResumeReading(GetParam().read_on);
  if (GetParam().read_on) {
    ASSERT_TRUE(TestServer::WaitUntil([&] { return seen.Count() >= GetParam().handed_on.size(); }));
  } else {
    EXPECT_TRUE(held.WaitReleased());
  }
  EXPECT_EQ(seen.Seqs(), GetParam().handed_on);
}

INSTANTIATE_TEST_SUITE_P(StreamRead, SuspendedReading,
                         ::testing::Values(ResumeCase{"ResumeToReadOnHandsOnTheRestInOrder", true,
                                                      Range(1, 7)},
                                           ResumeCase{"ResumeToStopHandsOnNone", false, Range(1, 2)}),
                         [](const auto& info) { return info.param.name; });

TEST(StreamRead, EveryFrameSuspendedAndResumedFromAWorkerArrivesInOrder) {
  constexpr std::uint32_t kFrames = 300;
  asio::thread_pool worker(1);
  Loopback loop;
  SeenFrames seen;
  std::atomic<std::uint32_t> resumed{0};
  rivo::StreamClient::Callbacks callbacks;
  callbacks.on_frame = [&](std::span<const std::uint8_t> frame) {
    seen.Add(frame);
    asio::post(worker, [&] {
      loop.Stream().ResumeReading(true);
      ++resumed;
    });
    return FrameVerdict::Suspend;
  };
  loop.Start(std::move(callbacks));
  loop.Write(SeqFrames(1, kFrames, true));
  ASSERT_TRUE(TestServer::WaitUntil([&] { return seen.Count() >= kFrames; }));
  EXPECT_EQ(seen.Seqs(), Range(1, kFrames));
  // The last frame's resume was posted after the frame was counted: the pool goes only once it
  // has run, so nothing posts to it any more.
  ASSERT_TRUE(TestServer::WaitUntil([&] { return resumed.load() == kFrames; }));
  worker.join();
}

TEST(StreamRead, LargeFrameHoldsLittleMoreMemoryThanHasArrived) {
  Loopback loop;
  auto probe = std::make_shared<rivo::StreamProbe>();
  rivo::StreamOptions options;
  options.probe = probe;
  SeenFrames seen;
  rivo::StreamClient::Callbacks callbacks;
  callbacks.on_frame = [&seen](std::span<const std::uint8_t> frame) {
    seen.Add(frame);
    return FrameVerdict::ReadOn;
  };
  loop.Start(std::move(callbacks), options);

  // The largest frame there is, with its sequence number 7 and every later byte 7.
  const Bytes frame = SeqFrame(7, rivo::kMaxFrameLength - 8);
  // Pieces of the frame after its length word; the last completes it.
  const std::vector<std::size_t> pieces = {1, 3, 100'000, 7, 250'000, 1, 400'000};
  std::size_t sent = 4;
  loop.Write(Bytes(frame.begin(), frame.begin() + 4));
  for (const std::size_t piece : pieces) {
    loop.Write(Bytes(frame.begin() + sent, frame.begin() + sent + piece));
    sent += piece;
    const std::size_t arrived = sent - 4;
    ASSERT_TRUE(TestServer::WaitUntil([&] { return probe->frame_bytes.load() == arrived; })) << arrived;
    EXPECT_LE(probe->peak_frame_capacity.load(), arrived + arrived / rivo::kFrameGrowthDivisor)
        << "after " << arrived << " bytes";
  }
  loop.Write(Bytes(frame.begin() + sent, frame.end()));
  ASSERT_TRUE(TestServer::WaitUntil([&] { return seen.Count() == 1; }));
  EXPECT_EQ(seen.Seqs(), std::vector<std::uint32_t>{7});
  EXPECT_LE(probe->peak_frame_capacity.load(), rivo::kMaxFrameLength - 4);
}

}  // namespace stream_read_test
}  // namespace
}  // namespace vek::test
