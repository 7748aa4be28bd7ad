// The handler table: lookup by packet type, body decoding, the policy's session check, what a
// datagram of each type does, and what is never handled.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TestPackets.h"
#include "support/Bytes.h"
#include "wire/Quorvex.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/HandlerOutcome.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::test {
namespace {
namespace handler_system_test {

using rivo::HandlerResult;
using rivo::HandlerSystem;

// Counts runs of the handlers registered in GatedHandlers. A test resets it before relying on it.
int gated_runs = 0;
rivo::HandlerResult OnEchoForGate(rivo::DualConnection&, const Packet<Echo>&) {
  ++gated_runs;
  return HandlerResult::Handled;
}
// Only registered with the worker pool, which a datagram packet must be refused.
rivo::HandlerResult OnDatagramEchoForPool(rivo::DualConnection&, const Packet<DatagramEcho>&) {
  return HandlerResult::Handled;
}
rivo::HandlerResult OnHeaderOnlyForGate(rivo::DualConnection&, const Packet<HeaderOnly>&) {
  ++gated_runs;
  return HandlerResult::Handled;
}

// Returns Mishandled, so a later dispatch that still answers Handled proves the first registration
// stayed.
rivo::HandlerResult SecondEchoHandler(rivo::DualConnection&, const Packet<Echo>&) {
  return HandlerResult::Mishandled;
}

constexpr std::string_view kNotSignedIn = "not signed in";

// A table whose gate refuses every connection, with Echo needing a signed-in player and
// HeaderOnly not.
std::shared_ptr<HandlerSystem> GatedHandlers() {
  // The first function decides whether a connection passes the gate; here it never does. The
  // second runs on refusal and throws, and its text must reach the caller of Dispatch.
  auto handlers = std::make_shared<HandlerSystem>(HandlerSystem::SessionGate{
      [](const rivo::DualConnection&) { return false; },
      [](rivo::DualConnection&) { throw std::runtime_error(std::string(kNotSignedIn)); }});
  handlers->Register<Echo, &OnEchoForGate>(rivo::kSignedInOnStrand);
  handlers->Register<HeaderOnly, &OnHeaderOnlyForGate>(rivo::kAnyOnStrand);
  return handlers;
}

// A packet as the frame handler sees it: the stream after the header.
struct Received {
  PacketHeader header;
  quorvex::read_stream stream;
};

Received Read(const Bytes& packet) {
  // The stream is built over the whole packet, and the header is read from it. This leaves the
  // stream at the start of the body, where Dispatch expects it.
  Received r{{}, quorvex::read_stream(packet)};
  r.header = r.stream.read<PacketHeader>();
  return r;
}

Bytes Packet(PacketType type, const Bytes& body) {
  Bytes packet = HeaderBytes(type, 4);
  packet.insert(packet.end(), body.begin(), body.end());
  return packet;
}

TEST(HandlerSystem, RunsTheHandlerOfTheTypeWithTheDecodedPacket) {
  ClearSeenPackets();
  // The 4 reappears as the first field of the Seen entry below.
  rivo::DualConnection connection(4);
  auto received = Read(Packet(kEchoType, quorvex::to_bytes(Echo{12, "x"})));
  EXPECT_EQ(TestHandlers()->Dispatch(connection, received.header, received.stream), HandlerResult::Handled);
  EXPECT_EQ(SeenPackets(), (std::vector<Seen>{{4, kEchoType, 12}}));
}

TEST(HandlerSystem, TypeWithoutHandlerIsIgnoredAndItsBodyNotRead) {
  rivo::DualConnection connection(4);
  // A type with no handler anywhere, and a server-only type. Both answer Handled, and neither
  // moves the stream past the header.
  for (const PacketType type : {kUnregisteredType, PacketType::HandshakeResponse}) {
    auto received = Read(Packet(type, Bytes(10, 0xAB)));
    EXPECT_EQ(TestHandlers()->Dispatch(connection, received.header, received.stream), HandlerResult::Handled);
    EXPECT_EQ(received.stream.position(), kPacketHeaderSize);
  }
}

TEST(HandlerSystem, BodyWithoutFieldsIsNotRead) {
  ClearSeenPackets();
  rivo::DualConnection connection(4);
  auto received = Read(Packet(kHeaderOnlyType, Bytes(5, 0xAB)));
  EXPECT_EQ(TestHandlers()->Dispatch(connection, received.header, received.stream), HandlerResult::Handled);
  // HeaderOnly declares no fields, so the 5 trailing bytes stay unread, yet its handler still runs
  // once.
  EXPECT_EQ(received.stream.position(), kPacketHeaderSize);
  EXPECT_EQ(SeenPackets().size(), 1u);
}

TEST(HandlerSystem, BodyThatFailsToDecodeRaisesAndTheHandlerDoesNotRun) {
  ClearSeenPackets();
  rivo::DualConnection connection(4);
  // The first four bytes decode as seq 1 (little-endian), and the text read then fails.
  auto received = Read(Packet(kEchoType, Bytes{1, 0, 0, 0, 'n', 'o'}));  // text without its 0 byte
  EXPECT_THROW(TestHandlers()->Dispatch(connection, received.header, received.stream), std::runtime_error);
  EXPECT_TRUE(SeenPackets().empty());
}

TEST(HandlerSystem, SecondRegistrationOfATypeIsRefusedAndTheFirstStays) {
  HandlerSystem handlers;
  handlers.Register<Echo, &OnEchoForGate>(rivo::kAnyOnStrand);
  try {
    handlers.Register<Echo, &SecondEchoHandler>(rivo::kAnyOnStrand);
    ADD_FAILURE() << "the second registration was taken";
  } catch (const std::logic_error& error) {
    // The refusal names the type whose registration clashed.
    EXPECT_NE(std::string(error.what()).find(Echo::type_name), std::string::npos) << error.what();
  }
  rivo::DualConnection connection(4);
  auto received = Read(Packet(kEchoType, quorvex::to_bytes(Echo{1, ""})));
  // Handled here comes from OnEchoForGate, since the refused handler would answer Mishandled.
  EXPECT_EQ(handlers.Dispatch(connection, received.header, received.stream), HandlerResult::Handled);
}

TEST(HandlerSystem, HandlerResultsPassThrough) {
  rivo::DualConnection connection(4);
  // A Mishandled result comes back unchanged. A handler's exception leaves Dispatch instead of
  // becoming a result.
  auto mishandled = Read(Packet(kMishandleType, {}));
  EXPECT_EQ(TestHandlers()->Dispatch(connection, mishandled.header, mishandled.stream),
            HandlerResult::Mishandled);
  auto throws = Read(Packet(kThrowType, {}));
  EXPECT_THROW(TestHandlers()->Dispatch(connection, throws.header, throws.stream), std::runtime_error);
}

// Echo needs a signed-in player, so the refusing gate throws its own text and the handler never
// runs. HeaderOnly was registered for any connection and passes with the same gate.
TEST(HandlerSystem, SignedInHandlerRunsOnlyPastTheGateAndTheGatesTextLeaves) {
  const auto handlers = GatedHandlers();
  rivo::DualConnection connection(4);
  gated_runs = 0;
  auto gated = Read(Packet(kEchoType, quorvex::to_bytes(Echo{1, "x"})));
  try {
    handlers->Dispatch(connection, gated.header, gated.stream);
    ADD_FAILURE() << "the gate let the packet through";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), kNotSignedIn);
  }
  EXPECT_EQ(gated_runs, 0);

  auto open = Read(Packet(kHeaderOnlyType, {}));
  EXPECT_EQ(handlers->Dispatch(connection, open.header, open.stream), HandlerResult::Handled);
  EXPECT_EQ(gated_runs, 1);
}

// A body that does not decode is refused with its own text before the session is looked at, as
// it was when each handler looked its player up itself.
TEST(HandlerSystem, BodyIsDecodedBeforeTheSessionIsChecked) {
  const auto handlers = GatedHandlers();
  rivo::DualConnection connection(4);
  auto broken = Read(Packet(kEchoType, Bytes{1, 0, 0, 0, 'n', 'o'}));
  try {
    handlers->Dispatch(connection, broken.header, broken.stream);
    ADD_FAILURE() << "a broken body was handled";
  } catch (const std::runtime_error& e) {
    // A different text shows the decode failure was raised before the gate was consulted.
    EXPECT_NE(std::string(e.what()), kNotSignedIn);
  }
}

TEST(HandlerSystem, PreparedCallRunsTheHandlerLaterWithTheDecodedPacket) {
  ClearSeenPackets();
  const auto handlers = TestHandlers();
  rivo::DualConnection connection(4);
  auto received = Read(Packet(kEchoType, quorvex::to_bytes(Echo{9, "later"})));
  const HandlerSystem::Handler* handler = handlers->Find(kEchoType);
  ASSERT_NE(handler, nullptr);
  // Prepare decodes the body now but runs nothing. The handler runs only when the returned Call is
  // invoked.
  const HandlerSystem::Call call = handler->Prepare(connection, received.header, received.stream);
  EXPECT_TRUE(SeenPackets().empty());
  EXPECT_EQ(call(connection), HandlerResult::Handled);
  EXPECT_EQ(SeenPackets(), (std::vector<Seen>{{4, kEchoType, 9}}));
}

// A handler registered with what it uses reaches it on either road: run here, or prepared for the
// worker pool and run after the table that prepared it is gone.
TEST(HandlerSystem, BoundHandlerReachesWhatItWasRegisteredWith) {
  // Shared so that the lambda's copy keeps the vector alive after the table is dropped.
  auto seen = std::make_shared<std::vector<std::uint32_t>>();
  auto handlers = std::make_shared<HandlerSystem>();
  handlers->Register<Echo>(
      rivo::kAnyOnWorkerPool,
      [seen](rivo::DualConnection&, const vek::Packet<Echo>& packet) -> rivo::HandlerOutcome {
        seen->push_back(packet.body.seq);
        return HandlerResult::Handled;
      });
  rivo::DualConnection connection(4);
  auto now = Read(Packet(kEchoType, quorvex::to_bytes(Echo{3, ""})));
  EXPECT_EQ(handlers->Dispatch(connection, now.header, now.stream), HandlerResult::Handled);

  auto later = Read(Packet(kEchoType, quorvex::to_bytes(Echo{5, ""})));
  const HandlerSystem::Call call = handlers->Find(kEchoType)->Prepare(connection, later.header, later.stream);
  // Dropping the table before running the call checks that the call holds everything it needs.
  handlers.reset();
  EXPECT_EQ(call(connection), HandlerResult::Handled);
  // 3 came from the direct dispatch and 5 from the prepared call.
  EXPECT_EQ(*seen, (std::vector<std::uint32_t>{3, 5}));
}

TEST(HandlerSystem, EmptyBoundHandlerIsRefused) {
  HandlerSystem handlers;
  // An empty function is refused, and the type remains unregistered.
  EXPECT_THROW(handlers.Register<Echo>(rivo::kAnyOnStrand, nullptr), std::logic_error);
  EXPECT_FALSE(handlers.Has(kEchoType));
}

TEST(HandlerSystem, DatagramUseFollowsThePacketsDeclaration) {
  const auto handlers = TestHandlers();
  // DatagramEcho is handled as a datagram; Echo is refused as one.
  EXPECT_EQ(handlers->DatagramUseOf(kDatagramEchoType), DatagramUse::Handled);
  EXPECT_EQ(handlers->DatagramUseOf(kEchoType), DatagramUse::Refused);
  // Types without a handler of this table: the protocol's own declarations.
  EXPECT_EQ(handlers->DatagramUseOf(PacketType::KeepAliveTick), DatagramUse::BindsOnly);
  EXPECT_EQ(handlers->DatagramUseOf(PacketType::IncomingSync), DatagramUse::Handled);
  EXPECT_EQ(handlers->DatagramUseOf(PacketType::ChatMessage), DatagramUse::Refused);
}

// Datagrams are handled one after another as they come: none may wait on a backend.
TEST(HandlerSystem, DatagramPacketCannotRunOnTheWorkerPool) {
  HandlerSystem handlers;
  // The extra parentheses keep the comma in the template arguments from splitting the macro's
  // arguments.
  EXPECT_THROW((handlers.Register<DatagramEcho, &OnDatagramEchoForPool>(rivo::kAnyOnWorkerPool)),
               std::logic_error);
  EXPECT_FALSE(handlers.Has(kDatagramEchoType));
}

// The rest answers Handled for seq 1 and Mishandled otherwise.
rivo::HandlerOutcome OnEchoHandingOn(rivo::DualConnection&, const vek::Packet<Echo>& packet) {
  // The seq is captured by value, so the continuation does not refer to the packet after Dispatch
  // returns.
  return rivo::HandlerOutcome::ContinueOnWorkerPool([seq = packet.body.seq](rivo::DualConnection&) {
    return seq == 1 ? HandlerResult::Handled : HandlerResult::Mishandled;
  });
}

TEST(HandlerSystem, TheRestAHandlerHandsOnRunsInPlaceWhenDispatchedAndItsResultStands) {
  HandlerSystem handlers;
  handlers.Register<Echo, &OnEchoHandingOn>(rivo::kAnyOnStrand);
  rivo::DualConnection connection(4);
  for (const auto& [seq, expected] :
       {std::pair{1u, HandlerResult::Handled}, std::pair{2u, HandlerResult::Mishandled}}) {
    auto received = Read(Packet(kEchoType, quorvex::to_bytes(Echo{seq, ""})));
    // Dispatching runs the handed-on continuation in place and returns its result, not an
    // intermediate outcome.
    EXPECT_EQ(handlers.Dispatch(connection, received.header, received.stream), expected) << seq;
  }
}

}  // namespace handler_system_test
}  // namespace
}  // namespace vek::test
