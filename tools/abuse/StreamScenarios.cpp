// The scenarios that abuse the TCP side of the game port.
#include <array>
#include <exception>

#include <fmt/format.h>

#include "abuse/AbuseFrames.h"
#include "abuse/Scenarios.h"
#include "wire/Packet.h"
#include "wire/packets/login.h"
#include "wire/rivo/TransportLimits.h"

namespace vek::abuse {

namespace {

// No packet of the game has this type number.
constexpr std::uint32_t kUnusedPacketType = 4;
// Packet type numbers of the game lie below this; random frames pick from a little beyond.
constexpr std::size_t kRandomTypeCeiling = 120;
// Connection ids the random frames claim: the few that the server has handed out lately.
constexpr std::size_t kRandomIdCeiling = 64;

// Turns a clock span into fractional seconds for the report lines, e.g. 1500 ms gives 1.50.
double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Opens connections until count are held, each after send(socket, index) has run on it.
template <class Send>
std::size_t OpenAndHold(ScenarioContext& context, std::size_t count, Send&& send) {
  const auto start = Clock::now();
  std::size_t opened = 0;
  // The loop stops at the first connection that cannot be opened, since Open has already put that
  // failure in the report. The note and the return value then give the count actually held, which
  // can be below count.
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<RawSocket> socket = context.Open();
    if (!socket) break;
    // The callback both sends the abuse and picks the group that decides how the runner judges
    // this connection.
    const std::size_t group = send(*socket, i);
    context.Hold(std::move(*socket), group);
    ++opened;
  }
  context.Note(fmt::format("opened {} connections in {:.2f} s", opened, Seconds(Clock::now() - start)));
  return opened;
}

// The length word counts its own four bytes plus the serialised packet. A 16-byte hwid and the two
// strings make the body long enough to cut at many points.
std::vector<std::uint8_t> HandshakeFrame() {
  packets::login::HandshakeRequest handshake;
  handshake.username = "abuse-half-sent";
  handshake.access_token = "not a token";
  handshake.hwid = std::vector<std::uint8_t>(16, 0xAB);
  const auto packet = SerializePacket(handshake);
  std::vector<std::uint8_t> frame = LengthWord(static_cast<std::uint32_t>(4 + packet.size()));
  Append(frame, packet);
  return frame;
}

}  // namespace

void RunIdle(ScenarioContext& context) {
  // All idle connections share one Silent group, and the probe runs while every one of them is
  // still held.
  const std::size_t idle = context.Group("idle connections", Expect::Silent);
  OpenAndHold(context, context.Options().counts.idle_connections,
              [&](RawSocket&, std::size_t) { return idle; });
  context.Probe("during");
}

void RunHalfSent(ScenarioContext& context) {
  auto& random = context.Random();
  // Connection i gets kind i % 4 in this order. Connections 0, 4, 8 send part of a length word; 1,
  // 5 send a whole word; 2, 6 send part of a header; 3, 7 send a cut handshake.
  const std::array groups{
      context.Group("1 to 3 bytes of a length word", Expect::Dropped),
      context.Group("a length word alone", Expect::Dropped),
      context.Group("a length word and part of a header", Expect::Dropped),
      context.Group("a handshake cut short in its body", Expect::Dropped),
  };
  const std::vector<std::uint8_t> handshake = HandshakeFrame();
  OpenAndHold(context, context.Options().counts.half_sent_connections, [&](RawSocket& socket, std::size_t i) {
    const std::size_t kind = i % groups.size();
    std::vector<std::uint8_t> bytes;
    switch (kind) {
      case 0:
        bytes = LengthWord(static_cast<std::uint32_t>(Pick(random, 20, 100)));
        // The word announces 20 to 100 bytes, but only its first 1 to 3 bytes are sent.
        bytes.resize(Pick(random, 1, 3));
        break;
      case 1:
        bytes = LengthWord(static_cast<std::uint32_t>(Pick(random, 20, 512)));
        break;
      case 2: {
        // At least one header byte is sent and at least one is kept back, so the server never sees
        // a whole header after the length word.
        bytes = LengthWord(static_cast<std::uint32_t>(20 + Pick(random, 0, 64)));
        std::vector<std::uint8_t> header = HeaderBytes(0, 0);
        header.resize(Pick(random, 1, kPacketHeaderSize - 1));
        Append(bytes, header);
        break;
      }
      default:
        // The cut falls from one byte past the length word and header up to one byte short of the
        // whole frame. At least one body byte is sent and at least one never comes.
        bytes.assign(handshake.begin(),
                     handshake.begin() + static_cast<std::ptrdiff_t>(
                                             Pick(random, 4 + kPacketHeaderSize + 1, handshake.size() - 1)));
        break;
    }
    socket.SendAll(bytes);
    return groups[kind];
  });
  context.Probe("during");
}

void RunHugeLengths(ScenarioContext& context) {
  auto& random = context.Random();
  const std::size_t over = context.Group("length words over the frame limit", Expect::Prompt);
  const std::size_t below = context.Group("length words below their own size", Expect::Prompt);
  const std::size_t at_limit = context.Group("frames at the limit whose body never comes", Expect::Dropped);
  // All of these exceed the frame limit, and three of them are at or above 0x7FFFFFFF.
  constexpr std::array<std::uint32_t, 5> kOverLimit{rivo::kMaxFrameLength + 1, 16 * 1024 * 1024, 0x7FFFFFFF,
                                                    0x80000000, 0xFFFFFFFF};
  // Each of these is at or under the limit. Only a header and 100 random bytes follow, so the
  // announced body never completes.
  constexpr std::array<std::uint32_t, 3> kAtLimit{rivo::kMaxFrameLength, rivo::kMaxFrameLength - 1,
                                                  rivo::kMaxFrameLength / 2 + 3};
  OpenAndHold(context, context.Options().counts.huge_length_connections,
              [&](RawSocket& socket, std::size_t i) {
                std::vector<std::uint8_t> bytes;
                std::size_t group = 0;
                // Of each five connections, two get an over-limit word, one a word below 4, and
                // two an at-limit word. Index i / 5 walks the tables: i = 0 and 1 use
                // kOverLimit[0], i = 5 and 6 use kOverLimit[1], i = 3 and 4 use kAtLimit[0], i = 8
                // uses kAtLimit[1].
                switch (i % 5) {
                  case 0:
                  case 1:
                    bytes = LengthWord(kOverLimit[(i / 5) % kOverLimit.size()]);
                    Append(bytes, RandomBytes(random, kPacketHeaderSize));
                    group = over;
                    break;
                  case 2:
                    // Lengths 0 to 3 are each smaller than the four-byte length word they sit in.
                    bytes = LengthWord(static_cast<std::uint32_t>((i / 5) % 4));
                    Append(bytes, HeaderBytes(kUnusedPacketType, 0));
                    group = below;
                    break;
                  default:
                    bytes = LengthWord(kAtLimit[(i / 5) % kAtLimit.size()]);
                    Append(bytes, HeaderBytes(static_cast<std::uint32_t>(PacketType::HandshakeRequest), 0));
                    Append(bytes, RandomBytes(random, 100));
                    group = at_limit;
                    break;
                }
                socket.SendAll(bytes);
                return group;
              });
  context.Probe("during");
}

void RunRandomBytes(ScenarioContext& context) {
  auto& random = context.Random();
  // The floor of 64 keeps Pick(random, 1, max) and max / 4 (at least 16) meaningful when the
  // configured count is small.
  const std::size_t max = std::max<std::size_t>(context.Options().counts.random_bytes_max, 64);
  const std::array groups{
      context.Group("random bytes", Expect::Dropped),
      context.Group("a small frame of random bytes, then more", Expect::Dropped),
      context.Group("frames of random packet types and bodies", Expect::Dropped),
  };
  OpenAndHold(
      context, context.Options().counts.random_byte_connections, [&](RawSocket& socket, std::size_t i) {
        // As in RunHalfSent, the kind cycles with i, so the three groups get connections in turn.
        const std::size_t kind = i % groups.size();
        std::vector<std::uint8_t> bytes;
        switch (kind) {
          case 0:
            bytes = RandomBytes(random, Pick(random, 1, max));
            break;
          case 1:
            bytes = LengthWord(static_cast<std::uint32_t>(Pick(random, 20, 256)));
            // Reads back the length just written and sends that many bytes less the four of the
            // word, completing the frame. A word of 100 gets 96 random bytes, then 0 to max / 4
            // trailing bytes begin a next frame.
            Append(bytes, RandomBytes(random, quorvex::load_le<std::uint32_t>(bytes.data()) - 4));
            Append(bytes, RandomBytes(random, Pick(random, 0, max / 4)));
            break;
          default:
            // One to eight whole frames with types 0 to 120, connection ids 0 to 64 and bodies up
            // to 200 bytes. Many of these are types or ids the server does not know.
            for (std::size_t n = Pick(random, 1, 8); n > 0; --n) {
              Append(bytes, WholeFrame(static_cast<std::uint32_t>(Pick(random, 0, kRandomTypeCeiling)),
                                       static_cast<std::uint32_t>(Pick(random, 0, kRandomIdCeiling)),
                                       RandomBytes(random, Pick(random, 0, 200))));
            }
            break;
        }
        socket.SendAll(bytes);
        return groups[kind];
      });
  context.Probe("during");
}

void RunConnectClose(ScenarioContext& context) {
  auto& random = context.Random();
  const auto& counts = context.Options().counts;
  const auto start = Clock::now();
  const auto stop = start + counts.max_loop_time;
  const std::vector<std::uint8_t> unused = WholeFrame(kUnusedPacketType, 0, {});
  std::size_t done = 0;
  std::size_t failed = 0;
  std::string first_error;
  bool probed = false;
  Clock::duration probe_time{};
  // The loop ends at the configured count or at max_loop_time, whichever comes first, so done can
  // fall short of connect_close.
  for (std::size_t i = 0; i < counts.connect_close && Clock::now() < stop; ++i) {
    // The probe runs once, halfway through the count. Its duration is kept so it can be taken out
    // of the rate below.
    if (i == counts.connect_close / 2) {
      const auto probe_start = Clock::now();
      context.Probe("during");
      probed = true;
      probe_time = Clock::now() - probe_start;
    }
    try {
      RawSocket socket = RawSocket::Connect(context.Options().port, std::chrono::seconds(5));
      // Connections cycle through four endings: a plain close; a reset; a length word with no
      // body, then a close; a whole unused frame, then a reset.
      switch (i % 4) {
        case 0:
          socket.Close();
          break;
        case 1:
          socket.Reset();
          break;
        case 2:
          socket.SendAll(LengthWord(static_cast<std::uint32_t>(Pick(random, 20, 200))));
          socket.Close();
          break;
        default:
          socket.SendAll(unused);
          socket.Reset();
          break;
      }
      ++done;
    } catch (const std::exception& e) {
      // Every failure is counted, but only the first message is kept for the report.
      if (failed++ == 0) first_error = e.what();
    }
  }
  // The probe's own time is not the server's accept rate.
  const double seconds = Seconds(Clock::now() - start - probe_time);
  context.Note(fmt::format("opened and closed {} connections in {:.2f} s ({:.0f} per second)", done, seconds,
                           seconds > 0 ? done / seconds : 0.0));
  if (failed > 0) context.Fail(fmt::format("{} connections failed; the first: {}", failed, first_error));
  // When the time limit ends the loop before the halfway index, the probe runs here instead, so
  // each run probes exactly once.
  if (!probed) context.Probe("during");
}

std::string ScenarioTitle(Scenario scenario, const ScenarioCounts& counts) {
  switch (scenario) {
    case Scenario::Idle:
      return fmt::format("{} connections that never send", counts.idle_connections);
    case Scenario::HalfSent:
      return fmt::format("{} connections that send part of a frame, then nothing",
                         counts.half_sent_connections);
    case Scenario::HugeLengths:
      return fmt::format("{} connections whose frames announce huge lengths", counts.huge_length_connections);
    case Scenario::RandomBytes:
      return fmt::format("{} connections that send random bytes and random frames",
                         counts.random_byte_connections);
    case Scenario::DatagramFlood:
      return fmt::format("{} random, short and forged datagrams at the game port", counts.datagrams);
    case Scenario::ConnectClose:
      return fmt::format("{} connections opened and closed at once", counts.connect_close);
  }
  // Reached only for a value outside the listed scenarios, and gives an empty title.
  return {};
}

}  // namespace vek::abuse
