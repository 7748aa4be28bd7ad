#pragma once
// Packets and handlers that exist only in this test program, on type numbers the protocol does
// not use. Their handlers record what they saw, answer, fail or throw on request.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/Bytes.h"
#include "testclient/TestServer.h"
#include "wire/PacketHeader.h"
#include "wire/PacketType.h"
#include "wire/Record.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::test {

inline constexpr auto kEchoType = static_cast<PacketType>(200);
inline constexpr auto kMishandleType = static_cast<PacketType>(201);
inline constexpr auto kThrowType = static_cast<PacketType>(202);
inline constexpr auto kDatagramEchoType = static_cast<PacketType>(203);
inline constexpr auto kDatagramThrowType = static_cast<PacketType>(204);
inline constexpr auto kHeaderOnlyType = static_cast<PacketType>(205);
inline constexpr auto kOrderedType = static_cast<PacketType>(206);
// Registered by nothing.
inline constexpr auto kUnregisteredType = static_cast<PacketType>(99);

inline constexpr std::string_view kHandlerFailed = "test handler failed";

// Answered over TCP with the same body; the answer's header carries the connection's id.
struct Echo {
  std::uint32_t seq = 0;
  std::string text;
  static constexpr PacketType packet_type = kEchoType;
  static constexpr Direction direction = Direction::FromClient;
  static constexpr std::string_view type_name = "test::Echo";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("seq", &Echo::seq), quorvex::field("text", &Echo::text));
  }
};

// Its handler returns Mishandled.
struct Mishandle {
  static constexpr PacketType packet_type = kMishandleType;
  static constexpr Direction direction = Direction::FromClient;
  static constexpr std::string_view type_name = "test::Mishandle";
  static constexpr auto fields() { return quorvex::fields(); }
};

// Its handler throws kHandlerFailed.
struct Throw {
  static constexpr PacketType packet_type = kThrowType;
  static constexpr Direction direction = Direction::FromClient;
  static constexpr std::string_view type_name = "test::Throw";
  static constexpr auto fields() { return quorvex::fields(); }
};

// Answered by datagram with the same body.
struct DatagramEcho {
  std::uint32_t seq = 0;
  static constexpr PacketType packet_type = kDatagramEchoType;
  static constexpr Direction direction = Direction::FromClient;
  static constexpr DatagramUse datagram = DatagramUse::Handled;
  static constexpr std::string_view type_name = "test::DatagramEcho";
  static constexpr auto fields() { return quorvex::fields(quorvex::field("seq", &DatagramEcho::seq)); }
};

struct DatagramThrow {
  static constexpr PacketType packet_type = kDatagramThrowType;
  static constexpr Direction direction = Direction::FromClient;
  static constexpr DatagramUse datagram = DatagramUse::Handled;
  static constexpr std::string_view type_name = "test::DatagramThrow";
  static constexpr auto fields() { return quorvex::fields(); }
};

// No fields: whatever follows the header is not read. Answered with Echo{seq = 1}.
struct HeaderOnly {
  static constexpr PacketType packet_type = kHeaderOnlyType;
  static constexpr Direction direction = Direction::FromClient;
  static constexpr std::string_view type_name = "test::HeaderOnly";
  static constexpr auto fields() { return quorvex::fields(); }
};

// Sent by the server only.
struct Ordered {
  std::uint32_t thread = 0;
  std::uint32_t seq = 0;
  static constexpr PacketType packet_type = kOrderedType;
  static constexpr Direction direction = Direction::FromServer;
  static constexpr std::string_view type_name = "test::Ordered";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("thread", &Ordered::thread), quorvex::field("seq", &Ordered::seq));
  }
};

// This program's handlers, in one table (Echo, Mishandle, Throw, DatagramEcho, DatagramThrow,
// HeaderOnly), each for any connection and on its strand.
std::shared_ptr<const rivo::HandlerSystem> TestHandlers();

// The test server with this program's handlers.
class TestServer : public testclient::TestServer {
 public:
  explicit TestServer(testclient::TestServerOptions options = {})
      : testclient::TestServer(WithTestHandlers(std::move(options))) {}

 private:
  static testclient::TestServerOptions WithTestHandlers(testclient::TestServerOptions options) {
    if (!options.handlers) options.handlers = TestHandlers();
    return options;
  }
};

// What the handlers saw: (connection id, packet type, seq) in the order they ran.
struct Seen {
  std::uint32_t connection_id;
  PacketType type;
  std::uint32_t seq;
  friend bool operator==(const Seen&, const Seen&) = default;
};
std::vector<Seen> SeenPackets();
void ClearSeenPackets();

// A whole TCP frame (length word, header, body) with the given header words.
Bytes Frame(PacketType type, const Bytes& body = {}, std::uint32_t connection_id = 0,
            std::uint32_t magic = kPacketMagic);
// A frame whose length word says `length`, followed by the given bytes.
Bytes FrameWithLength(std::uint32_t length, const Bytes& rest = {});
// The bytes of a header.
Bytes HeaderBytes(PacketType type, std::uint32_t connection_id = 0, std::uint32_t magic = kPacketMagic);

}  // namespace vek::test
