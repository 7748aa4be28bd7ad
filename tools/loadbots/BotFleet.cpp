#include "loadbots/BotFleet.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "loadbots/Quantile.h"
#include "testclient/SignIn.h"
#include "testclient/TestClient.h"
#include "wire/Endian.h"
#include "wire/Packet.h"
#include "wire/packets/carsync.h"
#include "wire/packets/core.h"
#include "wire/packets/sync.h"

namespace vek::loadbots {

namespace {

using Clock = std::chrono::steady_clock;

// Threads that drain the bots' sockets; the sender is one more.
constexpr std::size_t kReceiverThreads = 2;
// Datagrams taken per recvmmsg call.
constexpr std::size_t kReceiveBatch = 32;
// The largest datagram the server sends.
constexpr std::size_t kMaxDatagram = 2048;
// Room for the kernel's receive time stamp of one datagram.
constexpr std::size_t kControlSize = 64;
// Bots stand on a square grid this far apart: 400 of them stay within 100 units of each other.
constexpr float kGridSpacing = 3.0f;
constexpr std::uint32_t kGridSide = 20;
// Fast enough to go out in every pass (faster than 5.5), well below the speed limit.
constexpr float kBotSpeed = 50.0f;
// Receiving goes on this long after the last state was sent, so its broadcast is counted.
constexpr std::chrono::milliseconds kDrainTail{300};
// Offsets in a broadcast datagram: length word, header, order, count, then 56-byte entries whose
// state begins 4 bytes in with the 8 opaque bytes where a bot writes its index and sequence.
constexpr std::size_t kTypeAt = 4 + 8;
constexpr std::size_t kOrderAt = 4 + 16;
constexpr std::size_t kCountAt = kOrderAt + 8;
constexpr std::size_t kEntriesAt = kCountAt + 4;
constexpr std::size_t kEntrySize = 56;

// The time the kernel queued the datagram on the bot's socket, on the system clock (so a bot thread
// that is late to read does not make the server look late), or `fallback` when the message carries
// none.
std::int64_t ArrivalNanos(const msghdr& message, std::int64_t fallback) {
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr;
       c = CMSG_NXTHDR(const_cast<msghdr*>(&message), c)) {
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
      timespec at{};
      std::memcpy(&at, CMSG_DATA(c), sizeof at);
      return static_cast<std::int64_t>(at.tv_sec) * 1'000'000'000LL + at.tv_nsec;
    }
  }
  return fallback;
}

struct Arrival {
  std::uint32_t bot;
  std::uint64_t order;
  std::int64_t at_ns;
};

class Fleet {
 public:
  explicit Fleet(const FleetOptions& options) : options_(options) {
    server_.sin_family = AF_INET;
    server_.sin_port = htons(options.port);
    inet_pton(AF_INET, options.host.c_str(), &server_.sin_addr);
    const auto total = options.warmup + options.measure + std::chrono::seconds(1);
    max_seq_ = static_cast<std::uint32_t>(options.states_per_second * total.count() / 1000 + 16);
    seen_ = std::make_unique<std::atomic<std::uint8_t>[]>(static_cast<std::size_t>(options.bots) * max_seq_);
  }

  ~Fleet() {
    for (const int fd : udp_) close(fd);
  }

  void SignInAll() {
    for (std::uint32_t i = 0; i < options_.bots; ++i) {
      auto client = std::make_unique<testclient::TestClient>(options_.host, options_.port);
      const auto signed_in = testclient::SignIn(*client, "bot" + std::to_string(i));
      const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in local{};
      local.sin_family = AF_INET;
      local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const int on = 1;
      if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
          setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
        throw std::runtime_error("loadbots: cannot open a UDP socket");
      }
      udp_.push_back(fd);
      ids_.push_back(signed_in.id);
      SendPacket(i, SerializePacket(Packet<packets::core::KeepAliveTick>({}, signed_in.id)));
      packets::carsync::PlayerSpawned spawn;
      spawn.car_model = options_.model_hash;
      client->Send(spawn);
      // The spawn is accepted once its announcement comes back with the bot's own id.
      for (;;) {
        const auto packet = client->Receive();
        if (!packet) throw std::runtime_error("loadbots: bot " + std::to_string(i) + " was not spawned");
        if (packet->Type() == packets::carsync::PlayerSpawned::packet_type &&
            packet->header.connection_id == signed_in.id) {
          break;
        }
      }
      tcp_.push_back(std::move(client));
    }
  }

  FleetReport Run() {
    const Clock::time_point start = Clock::now();
    measure_from_ = start + options_.warmup;
    measure_to_ = measure_from_ + options_.measure;
    receiving_ = true;
    std::vector<std::thread> receivers;
    std::vector<std::vector<Arrival>> arrivals(kReceiverThreads);
    std::vector<std::uint64_t> bytes(kReceiverThreads, 0);
    for (std::size_t t = 0; t < kReceiverThreads; ++t) {
      receivers.emplace_back([&, t] { Receive(t, arrivals[t], bytes[t]); });
    }
    SendStates(start);
    std::this_thread::sleep_until(measure_to_ + kDrainTail);
    receiving_ = false;
    for (auto& thread : receivers) thread.join();

    FleetReport report;
    report.seconds = std::chrono::duration<double>(options_.measure).count();
    std::vector<Arrival> all;
    for (std::size_t t = 0; t < kReceiverThreads; ++t) {
      all.insert(all.end(), arrivals[t].begin(), arrivals[t].end());
      report.bytes += bytes[t];
    }
    report.datagrams = all.size();
    Schedule(all, report);
    for (std::uint32_t bot = 0; bot < options_.bots; ++bot) {
      for (std::uint32_t seq = first_seq_; seq < last_seq_; ++seq) {
        ++report.states_sent;
        if (seen_[static_cast<std::size_t>(bot) * max_seq_ + seq].load(std::memory_order_relaxed) == 0) {
          ++report.states_lost;
        }
      }
    }
    return report;
  }

 private:
  void SendPacket(std::uint32_t bot, const std::vector<std::uint8_t>& packet) {
    std::uint8_t datagram[kMaxDatagram];
    quorvex::store_le(datagram, static_cast<std::uint32_t>(packet.size() + 4));
    std::copy(packet.begin(), packet.end(), datagram + 4);
    sendto(udp_[bot], datagram, packet.size() + 4, 0, reinterpret_cast<const sockaddr*>(&server_),
           sizeof server_);
  }

  // Every bot's state, states_per_second times a second on a fixed schedule, until the end of the
  // measurement; seq 0 is never sent (a timestamp of 0 is never kept).
  void SendStates(Clock::time_point start) {
    const auto period = std::chrono::nanoseconds(std::chrono::seconds(1)) / options_.states_per_second;
    Clock::time_point due = start;
    for (std::uint32_t seq = 1; seq < max_seq_ && due < measure_to_; ++seq, due += period) {
      std::this_thread::sleep_until(due);
      if (first_seq_ == 0 && due >= measure_from_) {
        first_seq_ = seq;
        if (options_.on_measure_start) options_.on_measure_start();
      }
      for (std::uint32_t bot = 0; bot < options_.bots; ++bot) {
        packets::sync::IncomingSync sync;
        sync.timestamp = seq;
        quorvex::store_le(sync.state.opaque_0.data(), bot);
        quorvex::store_le(sync.state.opaque_0.data() + 4, seq);
        sync.state.position = {kGridSpacing * static_cast<float>(bot % kGridSide),
                               kGridSpacing * static_cast<float>(bot / kGridSide), 0};
        sync.state.velocity = {kBotSpeed, 0, 0};
        SendPacket(bot, SerializePacket(Packet<packets::sync::IncomingSync>(sync, ids_[bot])));
      }
      last_seq_ = seq + 1;
    }
    if (first_seq_ == 0) first_seq_ = last_seq_;
    std::this_thread::sleep_until(measure_to_);
    if (options_.on_measure_end) options_.on_measure_end();
  }

  void Receive(std::size_t thread, std::vector<Arrival>& arrivals, std::uint64_t& bytes) {
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    for (std::uint32_t bot = static_cast<std::uint32_t>(thread); bot < options_.bots;
         bot += kReceiverThreads) {
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.u32 = bot;
      epoll_ctl(epoll, EPOLL_CTL_ADD, udp_[bot], &event);
    }
    arrivals.reserve(static_cast<std::size_t>(options_.bots) * options_.passes_per_second *
                     (options_.measure.count() / 1000 + 1) * ((options_.bots + 9) / 10) / kReceiverThreads);
    std::vector<std::uint8_t> buffers(kReceiveBatch * kMaxDatagram);
    std::vector<std::uint8_t> controls(kReceiveBatch * kControlSize);
    std::vector<iovec> parts(kReceiveBatch);
    std::vector<mmsghdr> headers(kReceiveBatch);
    std::vector<epoll_event> events(256);
    while (receiving_.load(std::memory_order_relaxed)) {
      const int ready = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 20);
      for (int e = 0; e < ready; ++e) {
        const std::uint32_t bot = events[e].data.u32;
        for (;;) {
          for (std::size_t i = 0; i < kReceiveBatch; ++i) {
            parts[i] = {buffers.data() + i * kMaxDatagram, kMaxDatagram};
            headers[i].msg_hdr = {};
            headers[i].msg_hdr.msg_iov = &parts[i];
            headers[i].msg_hdr.msg_iovlen = 1;
            headers[i].msg_hdr.msg_control = controls.data() + i * kControlSize;
            headers[i].msg_hdr.msg_controllen = kControlSize;
          }
          const int n = recvmmsg(udp_[bot], headers.data(), kReceiveBatch, MSG_DONTWAIT, nullptr);
          if (n <= 0) break;
          const Clock::time_point now = Clock::now();
          const bool measured = now >= measure_from_ && now < measure_to_;
          const std::int64_t wall = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count();
          for (int i = 0; i < n; ++i) {
            Take(bot, buffers.data() + static_cast<std::size_t>(i) * kMaxDatagram, headers[i].msg_len,
                 ArrivalNanos(headers[i].msg_hdr, wall), measured, arrivals, bytes);
          }
        }
      }
    }
    close(epoll);
  }

  void Take(std::uint32_t bot, const std::uint8_t* data, std::size_t size, std::int64_t at_ns, bool measured,
            std::vector<Arrival>& arrivals, std::uint64_t& bytes) {
    if (size < kEntriesAt || quorvex::load_le<std::uint32_t>(data + kTypeAt) != 40) return;
    const auto count = quorvex::load_le<std::uint32_t>(data + kCountAt);
    if (kEntriesAt + count * kEntrySize > size) return;
    for (std::uint32_t e = 0; e < count; ++e) {
      const std::uint8_t* opaque = data + kEntriesAt + e * kEntrySize + 4;
      const auto sender = quorvex::load_le<std::uint32_t>(opaque);
      const auto seq = quorvex::load_le<std::uint32_t>(opaque + 4);
      if (sender < options_.bots && seq < max_seq_) {
        seen_[static_cast<std::size_t>(sender) * max_seq_ + seq].store(1, std::memory_order_relaxed);
      }
    }
    if (!measured) return;
    bytes += size;
    arrivals.push_back({bot, quorvex::load_le<std::uint64_t>(data + kOrderAt), at_ns});
  }

  // Passes from `order`: each pass takes the same run of order values (every bot gets every other
  // one, in datagrams of ten, and takes one more after a full last datagram). A pass's senders take
  // their recipients' values in whatever order they reach them, so the first bot's values mark a
  // pass but need not start it: the values just below them that arrived with them (within half a
  // period, where the pass before arrived a whole period earlier) belong to the same pass. The
  // schedule is the earliest arrival against a grid of passes.
  void Schedule(std::vector<Arrival>& all, FleetReport& report) const {
    const std::uint64_t per_pass = static_cast<std::uint64_t>(options_.bots) * ((options_.bots - 1) / 10 + 1);
    std::uint64_t base = UINT64_MAX;
    std::uint64_t previous = 0;
    std::vector<Arrival> first_bot;
    for (const Arrival& a : all) {
      if (a.bot == 0) first_bot.push_back(a);
    }
    std::sort(first_bot.begin(), first_bot.end(),
              [](const Arrival& x, const Arrival& y) { return x.order < y.order; });
    std::int64_t marked_at = 0;
    for (std::size_t i = 1; i < first_bot.size() && base == UINT64_MAX; ++i) {
      previous = first_bot[i - 1].order;
      if (first_bot[i].order > previous + 1) {  // the first whole pass
        base = first_bot[i].order;
        marked_at = first_bot[i].at_ns;
      }
    }
    if (base == UINT64_MAX) return;
    const std::int64_t period = 1'000'000'000LL / options_.passes_per_second;
    const std::uint64_t marked = base;
    for (const Arrival& a : all) {
      if (a.order < marked && a.order + per_pass > marked && a.at_ns > marked_at - period / 2) {
        base = std::min(base, a.order);
      }
    }
    std::int64_t origin = INT64_MAX;
    for (const Arrival& a : all) {
      if (a.order < base) continue;
      const auto pass = static_cast<std::int64_t>((a.order - base) / per_pass);
      origin = std::min(origin, a.at_ns - pass * period);
    }
    // The last arrival of each (pass, bot), and the first and last arrival of each pass anywhere.
    std::map<std::pair<std::uint64_t, std::uint32_t>, std::int64_t> last;
    std::map<std::uint64_t, std::pair<std::int64_t, std::int64_t>> spans;
    for (const Arrival& a : all) {
      if (a.order < base) continue;
      const std::uint64_t pass = (a.order - base) / per_pass;
      auto& at = last[{pass, a.bot}];
      at = std::max(at, a.at_ns);
      auto [span, added] = spans.try_emplace(pass, a.at_ns, a.at_ns);
      span->second.first = std::min(span->second.first, a.at_ns);
      span->second.second = std::max(span->second.second, a.at_ns);
    }
    const std::int64_t bound = std::chrono::duration_cast<std::chrono::nanoseconds>(options_.on_time).count();
    for (const auto& [key, at] : last) {
      ++report.pass_deliveries;
      if (at - (origin + static_cast<std::int64_t>(key.first) * period) <= bound) ++report.on_time;
    }
    // The first and last passes of the window may have been cut by its edges: they are left out.
    std::vector<double> reach;
    if (spans.size() > 2) {
      const std::uint64_t first = spans.begin()->first;
      const std::uint64_t final = spans.rbegin()->first;
      for (const auto& [pass, span] : spans) {
        if (pass == first || pass == final) continue;
        ++report.passes;
        if (span.second - (origin + static_cast<std::int64_t>(pass) * period) <= bound)
          ++report.passes_on_time;
        reach.push_back(static_cast<double>(span.second - span.first) * 1e-6);
      }
    }
    report.reach_p50_ms = Quantile(reach, 0.5);
    report.reach_p99_ms = Quantile(reach, 0.99);
  }

  FleetOptions options_;
  sockaddr_in server_{};
  std::vector<std::unique_ptr<testclient::TestClient>> tcp_;
  std::vector<int> udp_;
  std::vector<std::uint32_t> ids_;
  std::uint32_t max_seq_ = 0;
  std::unique_ptr<std::atomic<std::uint8_t>[]> seen_;
  std::atomic<bool> receiving_{false};
  Clock::time_point measure_from_;
  Clock::time_point measure_to_;
  std::uint32_t first_seq_ = 0;
  std::uint32_t last_seq_ = 0;
};

}  // namespace

FleetReport RunFleet(const FleetOptions& options) {
  Fleet fleet(options);
  fleet.SignInAll();
  return fleet.Run();
}

}  // namespace vek::loadbots
