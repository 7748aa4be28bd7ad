// The datagram path: rivo::HandleDatagram as the server's receive loop calls it, with a list of
// two connections and datagrams from a handful of senders.
//
// The connections are real: each was started on an accepted loopback socket, so each has the
// TCP peer address a datagram must come from to bind it. The first (id 1, TCP peer 127.0.0.1) is
// bound to 127.0.0.1:A from the start; the second (id 2, TCP peer 127.0.0.2) is not bound. The
// senders are 127.0.0.1:A, 127.0.0.1:B, 127.0.0.2:C, the same as an IPv4-mapped IPv6 address,
// and 127.0.0.3:D; each of those ports is a UDP socket of this program, so whatever a handler
// sends back stays inside it.
//
// The input is a flags byte (bit 0: the first connection has signed in, bit 1: the second has,
// bit 2: the second is listed first), then datagrams, each a sender byte, a u16 little-endian
// size and that many bytes.
//
// What must hold: a bound connection keeps its UDP peer; a connection is bound only by a
// keep-alive tick or a datagram type handled by datagram, naming its id, from its own TCP peer's
// address; two connections never share a UDP peer; a handler runs only for a datagram type that
// is handled by datagram, only on the connection bound to the sender; a datagram too short for
// its length word and header is refused with the binary encoding's own text, and nothing else
// throws outside a handler; no allocation grows without bound.
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address_v6.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/NetworkService.h"
#include "core/components/SignedPlayer.h"
#include "support/FuzzSupport.h"
#include "support/FuzzTransport.h"
#include "wire/Endian.h"
#include "wire/Packet.h"
#include "wire/PacketHeader.h"
#include "wire/packets/ClientPackets.h"
#include "wire/packets/chat.h"
#include "wire/packets/core.h"
#include "wire/packets/sync.h"
#include "wire/rivo/Addresses.h"
#include "wire/rivo/DatagramClient.h"
#include "wire/rivo/DatagramConnection.h"
#include "wire/rivo/DatagramRouting.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/StreamClient.h"

namespace vek::fuzz {
namespace {

namespace asio = boost::asio;
using asio::ip::address_v4;
using asio::ip::tcp;
using asio::ip::udp;

constexpr std::uint8_t kFirstSigned = 1;
constexpr std::uint8_t kSecondSigned = 2;
constexpr std::uint8_t kSecondListedFirst = 4;
constexpr std::size_t kDatagramPrefixSize = 4 + kPacketHeaderSize;

// The sender indexes of the input.
enum Sender : std::uint8_t {
  kBoundPeer,
  kFirstHostOtherPort,
  kSecondHost,
  kSecondHostMapped,
  kStranger,
  kSenderCount
};

udp::endpoint Mapped(const udp::endpoint& v4) {
  return {asio::ip::make_address_v6(asio::ip::v4_mapped, v4.address().to_v4()), v4.port()};
}

// What lives for the whole run: the server's UDP socket, the senders' sockets and one accepted
// TCP connection from each of the two client hosts.
struct Harness {
  asio::io_context io;
  LoopbackListener listener{io};
  std::shared_ptr<SteppingClock> clock = std::make_shared<SteppingClock>();
  std::shared_ptr<const rivo::HandlerSystem> handlers = ServerHandlers(clock);
  std::unique_ptr<rivo::DatagramConnection> server_udp;
  std::vector<udp::socket> sinks;
  std::array<udp::endpoint, kSenderCount> senders;
  LoopbackListener::Pair first_host;
  LoopbackListener::Pair second_host;

  Harness()
      : first_host(listener.Connect(address_v4::loopback())),
        second_host(listener.Connect(asio::ip::make_address_v4("127.0.0.2"))) {
    SilenceDefaultLogger();
    udp::socket socket(io, udp::endpoint(address_v4::loopback(), 0));
    // The log is silenced: every dropped line may be written.
    server_udp = std::make_unique<rivo::DatagramConnection>(
        std::move(socket), [](const udp::endpoint&, std::vector<std::uint8_t>&, std::size_t) {},
        rivo::DatagramOptions{.logger = nullptr, .dropped_lines = [](const asio::ip::address&) {
                                return std::optional<std::size_t>(0);
                              }});
    const auto sink = [&](const char* address) {
      sinks.emplace_back(io, udp::endpoint(asio::ip::make_address_v4(address), 0));
      return sinks.back().local_endpoint();
    };
    senders[kBoundPeer] = sink("127.0.0.1");
    senders[kFirstHostOtherPort] = sink("127.0.0.1");
    senders[kSecondHost] = sink("127.0.0.2");
    senders[kSecondHostMapped] = Mapped(senders[kSecondHost]);
    senders[kStranger] = sink("127.0.0.3");
  }
};

Harness& TheHarness() {
  static Harness harness;
  return harness;
}

// A connection on a copy of an accepted socket, in an I/O context of its own that never runs:
// the stream's close, posted when the connection goes, is dropped with that context instead of
// shutting down the shared socket.
std::shared_ptr<rivo::DualConnection> MakeConnection(asio::io_context& io, std::uint32_t id,
                                                     tcp::socket& accepted, bool signed_in) {
  const int copy = ::dup(accepted.native_handle());
  if (copy < 0) Fault("dup of an accepted socket failed");
  tcp::socket socket(io);
  socket.assign(tcp::v4(), copy);
  auto connection = std::make_shared<rivo::DualConnection>(id);
  connection->Start(rivo::AcceptedSocket{std::move(socket)}, TheHarness().handlers, {}, {}, {});
  if (signed_in) {
    connection->AddComponent<server::components::SignedPlayer>(100 + id, "player" + std::to_string(id),
                                                               TheHarness().clock->WallTicks());
  }
  return connection;
}

struct Datagram {
  std::size_t sender;
  std::span<const std::uint8_t> bytes;
};

std::vector<Datagram> SplitDatagrams(std::span<const std::uint8_t> in) {
  std::vector<Datagram> out;
  std::size_t pos = 0;
  while (in.size() - pos >= 3) {
    const std::size_t sender = in[pos] % kSenderCount;
    const std::size_t size = quorvex::load_le<std::uint16_t>(in.data() + pos + 1);
    pos += 3;
    const std::size_t taken = std::min(size, in.size() - pos);
    out.push_back({sender, in.subspan(pos, taken)});
    pos += taken;
  }
  return out;
}

// The datagram as the routing rules read it, worked out here from its bytes.
struct Reading {
  bool refused = false;  // too short for its length word and header
  bool dropped = false;  // its length word is smaller than the datagram
  std::uint32_t type = 0;
  std::uint32_t claimed_id = 0;
};

Reading Read(std::span<const std::uint8_t> bytes) {
  Reading r;
  if (bytes.size() < 4) {
    r.refused = true;
    return r;
  }
  if (quorvex::load_le<std::uint32_t>(bytes.data()) < bytes.size()) {
    r.dropped = true;
    return r;
  }
  if (bytes.size() < kDatagramPrefixSize) {
    r.refused = true;
    return r;
  }
  quorvex::read_stream s(bytes.subspan(4));
  const auto header = s.read<PacketHeader>();
  r.type = header.type;
  r.claimed_id = header.connection_id;
  return r;
}

bool IsHandledType(std::uint32_t type) {
  return packets::ClientDatagramUse(static_cast<PacketType>(type)) == DatagramUse::Handled;
}

bool IsBindOnlyType(std::uint32_t type) {
  return packets::ClientDatagramUse(static_cast<PacketType>(type)) == DatagramUse::BindsOnly;
}

void ExpectNoAllocationFailure(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr ||
      dynamic_cast<const std::length_error*>(&e) != nullptr) {
    Fault(std::string("a datagram made the server allocate without bound: ") + e.what());
  }
}

void Run(std::span<const std::uint8_t> input) {
  Harness& h = TheHarness();
  h.clock->Restart();
  if (input.empty()) return;
  const std::uint8_t flags = input[0];

  asio::io_context idle;
  auto network = std::make_shared<server::NetworkService>();
  const auto first =
      MakeConnection(idle, network->NextConnectionId(), h.first_host.server, flags & kFirstSigned);
  const auto second =
      MakeConnection(idle, network->NextConnectionId(), h.second_host.server, flags & kSecondSigned);
  if (flags & kSecondListedFirst) {
    network->AddConnection(second);
    network->AddConnection(first);
  } else {
    network->AddConnection(first);
    network->AddConnection(second);
  }
  const auto bound_client =
      std::make_shared<rivo::DatagramClient>(h.server_udp->State(), h.senders[kBoundPeer]);
  Expect(network->Registry().BindDatagramPeer(*first, bound_client), "binding the first connection failed");

  for (const Datagram& d : SplitDatagrams(input.subspan(1))) {
    const udp::endpoint& sender = h.senders[d.sender];
    const Reading reading = Read(d.bytes);
    const auto second_before = second->GetDatagramClient();
    const std::shared_ptr<rivo::DualConnection> owner =
        first->IsDatagramPeer(sender) ? first : (second->IsDatagramPeer(sender) ? second : nullptr);

    std::shared_ptr<rivo::DualConnection> handled;
    bool threw = false;
    try {
      handled =
          rivo::HandleDatagram(network->Registry(), *h.handlers, h.server_udp->State(), sender, d.bytes);
    } catch (const std::exception& e) {
      threw = true;
      ExpectNoAllocationFailure(e);
      if (reading.refused) {
        ExpectBinaryRefusal(e);
      } else {
        Expect(!reading.dropped && IsHandledType(reading.type),
               std::string("a datagram that reaches no handler failed: ") + e.what());
      }
    }
    const bool newly_bound = second_before == nullptr && second->GetDatagramClient() != nullptr;
    Expect(!threw || reading.refused || owner != nullptr || newly_bound,
           "a datagram that names no connection bound to its sender failed");
    Expect(!reading.refused || threw, "a datagram too short for its header was not refused");

    // The first connection's binding never changes.
    Expect(first->GetDatagramClient() == bound_client, "a bound connection was bound again");
    const auto second_after = second->GetDatagramClient();
    if (second_after) {
      Expect(rivo::SameAddress(second_after->RemoteEndpoint().address(), second->PeerAddress()),
             "a connection was bound to an address other than its TCP peer's");
      Expect(!rivo::SameEndpoint(second_after->RemoteEndpoint(), bound_client->RemoteEndpoint()),
             "two connections share one UDP peer");
    }
    if (second_after != second_before) {
      Expect(second_before == nullptr, "a bound connection was bound again");
      const bool may_bind = !reading.refused && !reading.dropped && owner == nullptr &&
                            reading.claimed_id == 2 &&
                            (IsHandledType(reading.type) || IsBindOnlyType(reading.type));
      Expect(may_bind, "a datagram bound a connection it may not bind");
      Expect(rivo::SameEndpoint(second_after->RemoteEndpoint(), sender),
             "a connection was bound to another endpoint than the sender's");
    }

    if (handled) {
      Expect(IsHandledType(reading.type),
             "a datagram type that is not handled by datagram reached a handler");
      Expect(handled->IsDatagramPeer(sender),
             "a handler ran on a connection that is not bound to the sender");
    }
    if (owner && !threw && !reading.dropped && IsHandledType(reading.type)) {
      Expect(handled == owner, "a datagram from a bound endpoint went to another connection");
    }
  }

  // The connections hold the list as a service: off the list, or neither goes.
  network->RemoveConnection(first);
  network->RemoveConnection(second);
  // Whatever the handlers sent leaves through the server's socket now.
  h.io.poll();
  h.io.restart();
}

// --- Seeds ---

Bytes DatagramOf(const Bytes& packet) {
  Bytes out(4);
  quorvex::store_le<std::uint32_t>(out.data(), static_cast<std::uint32_t>(packet.size() + 4));
  out.insert(out.end(), packet.begin(), packet.end());
  return out;
}

Bytes Entry(Sender sender, const Bytes& datagram) {
  Bytes out{static_cast<std::uint8_t>(sender), 0, 0};
  quorvex::store_le<std::uint16_t>(out.data() + 1, static_cast<std::uint16_t>(datagram.size()));
  out.insert(out.end(), datagram.begin(), datagram.end());
  return out;
}

template <PacketBody Body>
Bytes DatagramPacket(const Body& body, std::uint32_t id) {
  return DatagramOf(SerializePacket(body, id));
}

Bytes Join(std::uint8_t flags, std::initializer_list<Bytes> parts) {
  Bytes out{flags};
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace

std::vector<Seed> Seeds() {
  using namespace vek::packets;
  std::vector<Seed> seeds;
  const auto add = [&](std::string name, Bytes bytes) {
    seeds.push_back({std::move(name), std::move(bytes)});
  };

  sync::IncomingSync moving;
  moving.timestamp = 42;
  moving.state.position = {1, 2, 3};
  moving.state.velocity = {0, 0, 5};
  const Bytes tick2 = DatagramPacket(core::KeepAliveTick{}, 2);
  const Bytes sync1 = DatagramPacket(moving, 1);
  const Bytes sync2 = DatagramPacket(moving, 2);
  constexpr std::uint8_t kBothSigned = kFirstSigned | kSecondSigned;

  add("sync-from-bound-peer", Join(kBothSigned, {Entry(kBoundPeer, sync1)}));
  add("sync-from-bound-peer-naming-other", Join(kBothSigned, {Entry(kBoundPeer, sync2)}));
  add("tick-binds-then-sync", Join(kBothSigned, {Entry(kSecondHost, tick2), Entry(kSecondHost, sync2)}));
  add("sync-binds", Join(kSecondSigned, {Entry(kSecondHost, sync2), Entry(kSecondHost, sync2)}));
  add("mapped-binds", Join(kBothSigned, {Entry(kSecondHostMapped, tick2), Entry(kSecondHost, sync2)}));
  add("bind-unsigned", Join(0, {Entry(kSecondHost, sync2)}));
  add("listed-first",
      Join(kBothSigned | kSecondListedFirst, {Entry(kSecondHost, tick2), Entry(kBoundPeer, sync1)}));
  add("hijack-from-other-host",
      Join(kBothSigned, {Entry(kFirstHostOtherPort, tick2), Entry(kStranger, sync2)}));
  add("rebind-bound",
      Join(kBothSigned, {Entry(kFirstHostOtherPort, DatagramPacket(core::KeepAliveTick{}, 1))}));
  add("second-port-after-bind", Join(kBothSigned, {Entry(kSecondHost, tick2), Entry(kSecondHostMapped, sync2),
                                                   Entry(kStranger, sync2)}));
  add("tcp-only-type", Join(kBothSigned, {Entry(kBoundPeer, DatagramPacket(chat::ChatMessage{"hi"}, 1)),
                                          Entry(kSecondHost, DatagramPacket(chat::ChatMessage{"hi"}, 2))}));
  add("unknown-id", Join(kBothSigned, {Entry(kSecondHost, DatagramPacket(core::KeepAliveTick{}, 77))}));

  // Length words and short datagrams.
  Bytes longer_word = sync1;
  quorvex::store_le<std::uint32_t>(longer_word.data(), 60000);
  add("word-longer", Join(kBothSigned, {Entry(kBoundPeer, longer_word)}));
  Bytes shorter_word = sync1;
  quorvex::store_le<std::uint32_t>(shorter_word.data(), 8);
  add("word-shorter", Join(kBothSigned, {Entry(kBoundPeer, shorter_word)}));
  add("header-cut", Join(kBothSigned, {Entry(kSecondHost, Bytes(tick2.begin(), tick2.begin() + 12))}));
  Bytes cut_word = Bytes(tick2.begin(), tick2.begin() + 12);
  quorvex::store_le<std::uint32_t>(cut_word.data(), 12);
  add("header-cut-exact-word", Join(kBothSigned, {Entry(kSecondHost, cut_word)}));
  add("word-only", Join(kBothSigned, {Entry(kBoundPeer, Bytes{4, 0, 0, 0})}));
  add("three-bytes", Join(kBothSigned, {Entry(kBoundPeer, Bytes{1, 2, 3})}));
  add("empty", Join(kBothSigned, {Entry(kStranger, {})}));
  add("sync-body-cut",
      Join(kBothSigned, {Entry(kBoundPeer, DatagramOf(Bytes(sync1.begin() + 4, sync1.end() - 7)))}));
  add("sync-trailing", Join(kBothSigned, {Entry(kBoundPeer, DatagramOf([&] {
                                                  Bytes b(sync1.begin() + 4, sync1.end());
                                                  b.insert(b.end(), {1, 2, 3});
                                                  return b;
                                                }()))}));
  return seeds;
}

}  // namespace vek::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vek::fuzz::Run(std::span<const std::uint8_t>(data, size));
  return 0;
}
