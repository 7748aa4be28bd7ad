// The datagram flood: random, short, cut and forged datagrams at the game port, from a few
// sockets at once, while the well-behaved client is served over TCP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "abuse/AbuseFrames.h"
#include "abuse/Scenarios.h"
#include "wire/PacketType.h"

namespace vek::abuse {

namespace {

// Senders, so that the server sees several source ports at once.
constexpr std::size_t kSenders = 4;
// Largest datagram the loopback takes in one piece.
constexpr std::size_t kMaxDatagram = 65'507;
constexpr std::size_t kRandomTypeCeiling = 120;
constexpr std::size_t kRandomIdCeiling = 64;

class UdpSender {
 public:
  explicit UdpSender(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      const int error = errno;
      ::close(fd_);
      throw std::system_error(error, std::generic_category(), "bind");
    }
    server_.sin_family = AF_INET;
    server_.sin_port = htons(port);
    server_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  ~UdpSender() { ::close(fd_); }
  UdpSender(const UdpSender&) = delete;
  UdpSender& operator=(const UdpSender&) = delete;

  // False when the datagram was not sent (the socket's buffer is full for longer than a moment).
  bool Send(std::span<const std::uint8_t> bytes) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&server_),
                   sizeof server_) >= 0) {
        return true;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS) return false;
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, 10);
    }
    return false;
  }

 private:
  int fd_ = -1;
  sockaddr_in server_{};
};

std::vector<std::uint8_t> Forged(std::mt19937_64& random, std::uint32_t type) {
  return WholeFrame(type, static_cast<std::uint32_t>(Pick(random, 0, kRandomIdCeiling)),
                    RandomBytes(random, Pick(random, 0, 200)));
}

// One datagram of the flood; kind picks its shape.
std::vector<std::uint8_t> Datagram(std::mt19937_64& random, std::size_t kind) {
  switch (kind % 7) {
    case 0:
      return RandomBytes(random, Pick(random, 0, 1400));
    case 1:
      // Too short for a length word and a header.
      return RandomBytes(random, Pick(random, 0, 4 + kPacketHeaderSize - 1));
    case 2:
      return Forged(random, static_cast<std::uint32_t>(Pick(random, 0, kRandomTypeCeiling)));
    case 3:
      // Keep-alive ticks that try to bind whichever connection has the id.
      return Forged(random, static_cast<std::uint32_t>(PacketType::KeepAliveTick));
    case 4: {
      // Sync packets with cut or random bodies, and length words that disagree with the size.
      auto bytes = Forged(random, static_cast<std::uint32_t>(PacketType::IncomingSync));
      const auto size = static_cast<std::uint32_t>(bytes.size());
      const std::array<std::uint32_t, 4> lengths{size, size - 1, size + 100, 0xFFFFFFFF};
      quorvex::store_le<std::uint32_t>(bytes.data(), lengths[Pick(random, 0, lengths.size() - 1)]);
      return bytes;
    }
    case 5:
      return RandomBytes(random, Pick(random, 8 * 1024, kMaxDatagram));
    default:
      return {};  // empty datagrams
  }
}

}  // namespace

void RunDatagramFlood(ScenarioContext& context) {
  const auto& counts = context.Options().counts;
  std::vector<std::unique_ptr<UdpSender>> senders;
  for (std::size_t i = 0; i < kSenders; ++i)
    senders.push_back(std::make_unique<UdpSender>(context.Options().port));

  // Made up front, so that the flood is as fast as the sockets allow; the flood cycles over them.
  // Few enough to keep the tool's own memory small next to the server's.
  constexpr std::size_t kDistinct = 512;
  std::vector<std::vector<std::uint8_t>> datagrams;
  for (std::size_t i = 0; i < std::min(counts.datagrams, kDistinct); ++i) {
    datagrams.push_back(Datagram(context.Random(), i));
  }
  if (datagrams.empty()) datagrams.emplace_back();

  std::atomic<bool> probe_done{false};
  std::size_t sent = 0;
  std::size_t refused = 0;
  std::uint64_t bytes = 0;
  const auto start = Clock::now();
  const auto stop = start + counts.max_loop_time;
  // The flood goes on at least until the probe is done, so the probe runs under it.
  std::thread flood([&] {
    for (std::size_t i = 0; (i < counts.datagrams || !probe_done) && Clock::now() < stop; ++i) {
      const auto& datagram = datagrams[i % datagrams.size()];
      if (senders[i % senders.size()]->Send(datagram)) {
        ++sent;
        bytes += datagram.size();
      } else {
        ++refused;
      }
    }
  });
  context.Probe("during");
  probe_done = true;
  flood.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  context.Note(fmt::format("sent {} datagrams ({:.1f} MiB) from {} sockets in {:.2f} s; {} not sent", sent,
                           static_cast<double>(bytes) / (1024 * 1024), senders.size(), seconds, refused));
}

}  // namespace vek::abuse
