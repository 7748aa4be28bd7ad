// The TCP frame path as the server reads it: the bytes go through a loopback socket into a real
// connection, whose stream client reads the length words and frames and whose frame handler reads
// each header and dispatches into the handlers registered in this program.
//
// The input is a list of pieces. A piece is a u16 little-endian size and that many bytes, sent as
// one frame behind the length word its size asks for (the input may end before the bytes do);
// a size of kRawWordMarker or more instead sends the next four input bytes as a length word of
// their own, which need not fit what follows: below 4, beyond the cap, longer than the rest.
// Every stream is read twice: by a connection that has not signed in and by one that holds a
// SignedPlayer, each with the services the handlers fetch from it.
//
// What must hold: the complete frames are handled in order, one result each, until the first
// that is not handled; a frame shorter than a header and a length word beyond the cap take the
// exception road and end reading; a handler's exception does the same; the stream never ends
// early for the server; no allocation grows without bound; nothing hangs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/write.hpp>

#include "core/NetworkService.h"
#include "core/components/SignedPlayer.h"
#include "support/FuzzSupport.h"
#include "support/FuzzTransport.h"
#include "wire/Endian.h"
#include "wire/Packet.h"
#include "wire/PacketHeader.h"
#include "wire/packets/career.h"
#include "wire/packets/carsync.h"
#include "wire/packets/chat.h"
#include "wire/packets/core.h"
#include "wire/packets/hsreport.h"
#include "wire/packets/login.h"
#include "wire/packets/racing.h"
#include "wire/packets/resources.h"
#include "wire/packets/social.h"
#include "wire/packets/speedtraps.h"
#include "wire/packets/sync.h"
#include "wire/packets/ui.h"
#include "wire/packets/world.h"
#include "wire/packets/wtriggers.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/StreamClient.h"
#include "wire/rivo/TransportLimits.h"

namespace vek::fuzz {
namespace {

namespace asio = boost::asio;
using rivo::HandlerResult;
using namespace vek::packets;

constexpr std::uint16_t kRawWordMarker = 0xFF00;
constexpr std::uint32_t kSignedUid = 7;
constexpr std::string_view kSignedName = "fuzzer";

// --- The input as a byte stream, and the frames the server must find in it ---

void AppendWord(Bytes& out, std::uint32_t word) {
  std::uint8_t le[4];
  quorvex::store_le<std::uint32_t>(le, word);
  out.insert(out.end(), le, le + 4);
}

Bytes BuildStream(std::span<const std::uint8_t> in) {
  Bytes out;
  std::size_t pos = 0;
  while (in.size() - pos >= 2) {
    const std::uint16_t size = quorvex::load_le<std::uint16_t>(in.data() + pos);
    pos += 2;
    const std::size_t wanted = size >= kRawWordMarker ? 4 : size;
    const std::size_t taken = std::min(wanted, in.size() - pos);
    if (size < kRawWordMarker) AppendWord(out, size + rivo::kFrameLengthSize);
    out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(pos),
               in.begin() + static_cast<std::ptrdiff_t>(pos + taken));
    pos += taken;
  }
  // A last odd byte goes out as it is: the start of a length word that never comes whole.
  if (pos < in.size()) out.push_back(in[pos]);
  return out;
}

// The stream as the framing rules cut it: the complete frames in order (a length word below its
// own size gives an empty frame), then either a length word beyond the cap or an incomplete end.
struct Framing {
  std::vector<std::size_t> frame_sizes;
  std::optional<std::uint32_t> refused_word;
};

Framing CutFrames(std::span<const std::uint8_t> stream) {
  Framing framing;
  std::size_t pos = 0;
  while (stream.size() - pos >= rivo::kFrameLengthSize) {
    const std::uint32_t word = quorvex::load_le<std::uint32_t>(stream.data() + pos);
    pos += rivo::kFrameLengthSize;
    if (word < rivo::kFrameLengthSize) {
      framing.frame_sizes.push_back(0);
      continue;
    }
    if (word > rivo::kMaxFrameLength) {
      framing.refused_word = word;
      break;
    }
    const std::size_t size = word - rivo::kFrameLengthSize;
    if (stream.size() - pos < size) break;
    framing.frame_sizes.push_back(size);
    pos += size;
  }
  return framing;
}

// --- One connection reading one stream ---

struct Observed {
  std::vector<HandlerResult> results;
  // The exceptions reported, each with the number of results reported before it.
  std::vector<std::pair<std::size_t, std::string>> exceptions;
  std::optional<boost::system::error_code> error;
};

// An allocation the program could not make is the unbounded-allocation fault, however it shows.
void ExpectNoAllocationFailure(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr ||
      dynamic_cast<const std::length_error*>(&e) != nullptr) {
    Fault(std::string("a frame made the server allocate without bound: ") + e.what());
  }
}

struct Harness {
  asio::io_context io;
  LoopbackListener listener{io};
  std::shared_ptr<SteppingClock> clock = std::make_shared<SteppingClock>();
  std::shared_ptr<const rivo::HandlerSystem> handlers = ServerHandlers(clock);

  Harness() { SilenceDefaultLogger(); }
};

Harness& TheHarness() {
  static Harness harness;
  return harness;
}

void CheckReading(const Framing& framing, const Observed& seen, bool reading_ended) {
  const auto& results = seen.results;
  const std::size_t frames = framing.frame_sizes.size();
  const std::size_t most = frames + (framing.refused_word ? 1 : 0);
  Expect(results.size() <= most, "more results than frames in the stream");
  for (std::size_t i = 0; i + 1 < results.size(); ++i) {
    Expect(results[i] == HandlerResult::Handled, "a frame was handled after one that was not");
  }
  if (seen.error) {
    // Only a send queue that overflowed closes the socket under the reader.
    Expect(*seen.error == asio::error::operation_aborted,
           "the server saw the stream end while it was still open: " + seen.error->message());
  }

  Expect(seen.exceptions.size() <= 1, "more than one exception reported for one connection");
  if (!seen.exceptions.empty()) {
    const auto& [index, what] = seen.exceptions.front();
    Expect(index + 1 == results.size() && results.back() == HandlerResult::Mishandled,
           "an exception was not reported as the last, mishandled packet: " + what);
    if (index < frames && framing.frame_sizes[index] < kPacketHeaderSize) {
      Expect(InnermostError(what) == quorvex::kReadPastEndText,
             "a frame shorter than a header failed with: " + what);
    }
    if (index == frames && framing.refused_word) {
      Expect(what.find("over the limit") != std::string::npos &&
                 what.find(std::to_string(*framing.refused_word)) != std::string::npos,
             "a length word beyond the cap was refused with: " + what);
    }
  }
  for (std::size_t i = 0; i < results.size() && i < frames; ++i) {
    if (framing.frame_sizes[i] < kPacketHeaderSize) {
      Expect(results[i] == HandlerResult::Mishandled && !seen.exceptions.empty(),
             "a frame shorter than a header was handled");
    }
  }

  // A packet that was not handled ends reading. Reading may also end after a handled one (a
  // handler that closed the connection), which is not seen from here.
  if (!results.empty() && results.back() != HandlerResult::Handled) {
    Expect(reading_ended, "a packet was not handled and the connection reads on");
  }
}

void ReadStream(const Bytes& stream, const Framing& framing, bool signed_in) {
  Harness& h = TheHarness();
  h.clock->Restart();

  auto pair = h.listener.Connect();
  auto network = std::make_shared<server::NetworkService>();
  auto connection = std::make_shared<rivo::DualConnection>(network->NextConnectionId());
  auto seen = std::make_shared<Observed>();
  // Held by the callbacks only, which the transport releases once reading has ended.
  auto reading_token = std::make_shared<int>(0);
  const std::weak_ptr<int> reading = reading_token;

  connection->Start(
      rivo::AcceptedSocket{std::move(pair.server)}, h.handlers,
      [seen, reading_token](rivo::DualConnection&, HandlerResult result) { seen->results.push_back(result); },
      [seen, reading_token](rivo::DualConnection&, const boost::system::error_code& error) {
        if (!seen->error) seen->error = error;
      },
      [seen, reading_token](rivo::DualConnection&, const std::exception& error) {
        ExpectNoAllocationFailure(error);
        seen->exceptions.emplace_back(seen->results.size(), error.what());
      });
  reading_token.reset();
  if (signed_in) {
    connection->AddComponent<server::components::SignedPlayer>(kSignedUid, std::string(kSignedName),
                                                               TheHarness().clock->WallTicks());
  }
  network->AddConnection(connection);
  connection->BeginRead();

  asio::async_write(pair.client, asio::buffer(stream), [](const boost::system::error_code&, std::size_t) {});

  // Waiting for more bytes: every complete frame handled, nothing refused, connection open.
  const auto waiting = [&] {
    if (seen->results.size() != framing.frame_sizes.size() || framing.refused_word) return false;
    if (connection->IsClosing()) return false;
    for (const HandlerResult r : seen->results) {
      if (r != HandlerResult::Handled) return false;
    }
    return true;
  };
  while (!reading.expired() && !waiting()) {
    if (h.io.run_one() == 0) Fault("the server stopped reading without ending the connection");
  }
  // Whatever has arrived by now is handled too: a reader that found a frame the stream does not
  // hold shows here.
  h.io.poll();
  const Observed at_end = *seen;
  CheckReading(framing, at_end, reading.expired());

  // The server's way out: the client goes, the connection is closed and taken off the list.
  AbortSocket(pair.client);
  network->CloseConnection(connection->ConnectionId());
  connection.reset();
  network.reset();
  h.io.run();
  h.io.restart();
}

// --- Seeds ---

Bytes Piece(const Bytes& packet) {
  Bytes out(2);
  quorvex::store_le<std::uint16_t>(out.data(), static_cast<std::uint16_t>(packet.size()));
  out.insert(out.end(), packet.begin(), packet.end());
  return out;
}

Bytes RawWord(std::uint32_t word) {
  Bytes out(2);
  quorvex::store_le<std::uint16_t>(out.data(), 0xFFFF);
  AppendWord(out, word);
  return out;
}

template <PacketBody Body>
Bytes Frame(const Body& body = {}) {
  return Piece(SerializePacket(body, 1));
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

sync::IncomingSync SampleSync() {
  sync::IncomingSync s;
  s.timestamp = 1000;
  s.state.position = {10, 2, -30};
  s.state.velocity = {1, 0, 0};
  return s;
}

}  // namespace

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  const auto add = [&](std::string name, Bytes bytes) {
    seeds.push_back({std::move(name), std::move(bytes)});
  };

  const Bytes tick = Frame<core::KeepAliveTick>();
  add("keep-alive", tick);
  add("keep-alive-three", Join({tick, tick, tick}));
  add("handshake", Frame(login::HandshakeRequest{1, "player", "token", Bytes{1, 2, 3, 4}}));
  add("handshake-then-ticks",
      Join({Frame(login::HandshakeRequest{0, "someone", "", std::nullopt}), tick, tick}));
  add("sync", Frame(SampleSync()));
  add("chat", Frame(chat::ChatMessage{"hello"}));
  add("chat-command", Join({tick, Frame(chat::ChatMessage{"/help"})}));
  add("world-info", Frame<world::WorldInfoRequest>());
  add("world-triggers", Frame<wtriggers::WorldTriggersRequest>());
  add("resources", Frame<resources::ResourcesRequest>());
  add("report", Frame<hsreport::HSReportRequest>());
  add("lobby", Join({Frame(racing::LobbyRequest{"race_01"}), Frame<racing::LobbyPlayerReady>(),
                     Frame<racing::LobbyPlayerLeftIn>()}));
  add("spawn-despawn", Join({Frame(carsync::PlayerSpawned{0x1234, {}, std::nullopt, std::nullopt}),
                             Frame<carsync::PlayerDespawned>()}));
  add("speedtrap", Frame(speedtraps::STNotifySpeedtrapHit{2, 88.5f}));
  add("career", Join({Frame(career::NotifyVehiclePurchased{3}), Frame(career::NotifyVehicleSold{3}),
                      Frame(career::NotifyPerformanceTuningUpdated{})}));
  add("account", Frame(social::NotifyAccountLogin{{77, "discord", "player#1", "Player One"}}));
  add("dialog", Frame(ui::DialogResponse{2, 1, "typed", 0}));

  // The framing rules.
  const Bytes header_only = SerializePacket(core::KeepAliveTick{}, 1);
  add("frame-shorter-than-header", Piece(Bytes(header_only.begin(), header_only.begin() + 10)));
  add("empty-frame", Join({tick, Piece({})}));
  add("trailing-body-bytes", Piece(Join({header_only, Bytes{9, 9, 9}})));
  PacketHeader unknown;
  unknown.type = 999;
  unknown.connection_id = 1;
  add("unknown-type", Join({Piece(quorvex::to_bytes(unknown)), tick}));
  add("word-zero", Join({tick, RawWord(0)}));
  add("word-three", Join({RawWord(3), tick}));
  add("word-four", Join({tick, RawWord(4), tick}));
  add("word-header-only", Join({RawWord(4 + kPacketHeaderSize), header_only}));
  add("word-at-cap", Join({tick, RawWord(rivo::kMaxFrameLength)}));
  add("word-over-cap", Join({tick, RawWord(rivo::kMaxFrameLength + 1), tick}));
  add("word-largest", RawWord(0xFFFFFFFF));
  add("frame-cut-off", Join({tick, Bytes{40, 0}, header_only}));
  add("word-cut-off", Join({tick, Bytes{0xFF, 0xFF, 20, 0}}));
  return seeds;
}

}  // namespace vek::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vek::fuzz;
  const Bytes stream = BuildStream(std::span<const std::uint8_t>(data, size));
  const Framing framing = CutFrames(stream);
  ReadStream(stream, framing, false);
  ReadStream(stream, framing, true);
  return 0;
}
