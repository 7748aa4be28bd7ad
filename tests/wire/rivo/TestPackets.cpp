/*
 * Implements the test handler table and frame builders declared in TestPackets.h. Every handler
 * first appends (connection id, type, seq) to one list shared across the whole process, then
 * answers, returns Mishandled or throws. Tests read that list with SeenPackets and empty it with
 * ClearSeenPackets between cases. Frame builds a header, appends the body, then puts a length word
 * in front whose count includes the word itself.
 */
#include "TestPackets.h"

#include <mutex>
#include <stdexcept>

#include "wire/Endian.h"
#include "wire/Packet.h"
#include "wire/rivo/HandlerSystem.h"
#include "wire/rivo/SendDatagram.h"

namespace vek::test {

namespace {

// Handlers for different connections may run on different threads, so every read and write of the
// shared list goes through this mutex.
std::mutex seen_mutex;
std::vector<Seen> seen;

// Packet types without a seq field are recorded with 0.
void Record(const rivo::DualConnection& connection, PacketType type, std::uint32_t seq) {
  std::lock_guard lock(seen_mutex);
  seen.push_back({connection.ConnectionId(), type, seq});
}

rivo::HandlerResult OnEcho(rivo::DualConnection& connection, const Packet<Echo>& packet) {
  Record(connection, kEchoType, packet.body.seq);
  // The answer copies the body unchanged, and its header takes this connection's id.
  connection.Send(Packet<Echo>(packet.body, connection.ConnectionId()));
  return rivo::HandlerResult::Handled;
}

rivo::HandlerResult OnMishandle(rivo::DualConnection& connection, const Packet<Mishandle>&) {
  Record(connection, kMishandleType, 0);
  return rivo::HandlerResult::Mishandled;
}

rivo::HandlerResult OnThrow(rivo::DualConnection& connection, const Packet<Throw>&) {
  Record(connection, kThrowType, 0);
  // The record is taken before throwing, so a test can tell the handler ran even though it failed.
  throw std::runtime_error(std::string(kHandlerFailed));
}

rivo::HandlerResult OnDatagramEcho(rivo::DualConnection& connection, const Packet<DatagramEcho>& packet) {
  Record(connection, kDatagramEchoType, packet.body.seq);
  // The answer goes out through SendDatagram rather than the TCP Send the other handlers use.
  rivo::SendDatagram(connection, Packet<DatagramEcho>(packet.body, connection.ConnectionId()));
  return rivo::HandlerResult::Handled;
}

rivo::HandlerResult OnDatagramThrow(rivo::DualConnection& connection, const Packet<DatagramThrow>&) {
  Record(connection, kDatagramThrowType, 0);
  throw std::runtime_error(std::string(kHandlerFailed));
}

rivo::HandlerResult OnHeaderOnly(rivo::DualConnection& connection, const Packet<HeaderOnly>&) {
  Record(connection, kHeaderOnlyType, 0);
  // The answer is always Echo seq 1 with empty text, whatever bytes followed the header.
  connection.Send(Packet<Echo>(Echo{1, {}}, connection.ConnectionId()));
  return rivo::HandlerResult::Handled;
}

}  // namespace

std::shared_ptr<const rivo::HandlerSystem> TestHandlers() {
  auto handlers = std::make_shared<rivo::HandlerSystem>();
  handlers->Register<Echo, &OnEcho>(rivo::kAnyOnStrand);
  handlers->Register<Mishandle, &OnMishandle>(rivo::kAnyOnStrand);
  handlers->Register<Throw, &OnThrow>(rivo::kAnyOnStrand);
  handlers->Register<DatagramEcho, &OnDatagramEcho>(rivo::kAnyOnStrand);
  handlers->Register<DatagramThrow, &OnDatagramThrow>(rivo::kAnyOnStrand);
  handlers->Register<HeaderOnly, &OnHeaderOnly>(rivo::kAnyOnStrand);
  return handlers;
}

std::vector<Seen> SeenPackets() {
  std::lock_guard lock(seen_mutex);
  // Returns a copy, so callers can inspect it without holding the lock while handlers keep
  // appending.
  return seen;
}

void ClearSeenPackets() {
  std::lock_guard lock(seen_mutex);
  seen.clear();
}

// Magic and connection id can be set freely, which lets tests build headers the server should
// refuse.
Bytes HeaderBytes(PacketType type, std::uint32_t connection_id, std::uint32_t magic) {
  PacketHeader header;
  header.magic = magic;
  header.type = static_cast<std::uint32_t>(type);
  header.connection_id = connection_id;
  return quorvex::to_bytes(header);
}

Bytes FrameWithLength(std::uint32_t length, const Bytes& rest) {
  Bytes frame(4);
  // Length is written as given and never checked against rest, so a frame's length word can
  // disagree with its real size.
  quorvex::store_le(frame.data(), length);
  frame.insert(frame.end(), rest.begin(), rest.end());
  return frame;
}

Bytes Frame(PacketType type, const Bytes& body, std::uint32_t connection_id, std::uint32_t magic) {
  Bytes packet = HeaderBytes(type, connection_id, magic);
  packet.insert(packet.end(), body.begin(), body.end());
  // The length counts the 4-byte length word as well; a 5-byte body after an H-byte header gives
  // length H + 9.
  return FrameWithLength(static_cast<std::uint32_t>(packet.size() + 4), packet);
}

}  // namespace vek::test
