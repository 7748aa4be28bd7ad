#pragma once
// The one process-wide table from packet type to handler. Each packet area registers its handlers
// from its static initialisers, before main:
//
//   namespace {
//   const bool kRegistered = rivo::HandlerSystem::RegisterHandler<KeepAliveTick, &HandleKeepAliveTick>();
//   }
//
// The folder libraries are object libraries, so the linker keeps every such registration.
#include <memory>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "wire/Packet.h"
#include "wire/PacketHeader.h"
#include "wire/PacketType.h"
#include "wire/Quorvex.h"
#include "wire/rivo/HandlerResult.h"

namespace rivo {

class DualConnection;

class HandlerSystem {
 public:
  using HandlerResult = rivo::HandlerResult;

  template <class Body>
  using HandlerFunction = HandlerResult (*)(DualConnection&, const vek::Packet<Body>&);

  class IHandler {
   public:
    virtual ~IHandler() = default;
    // The stream stands just after the header.
    virtual HandlerResult Handle(DualConnection& connection, const vek::PacketHeader& header,
                                 quorvex::read_stream& stream) = 0;
  };

  // Decodes the body of its packet type and calls the handler function with the packet.
  template <vek::PacketBody Body, HandlerFunction<Body> Function>
  class HandlerImpl final : public IHandler {
   public:
    HandlerResult Handle(DualConnection& connection, const vek::PacketHeader& header,
                         quorvex::read_stream& stream) override {
      vek::Packet<Body> packet;
      // A body without fields is the header alone: nothing after the header is read.
      if constexpr (std::tuple_size_v<decltype(Body::fields())> != 0) {
        packet.body = quorvex::read<Body>(stream);
      }
      packet.header = header;
      return Function(connection, packet);
    }
  };

  using Table = std::unordered_map<vek::PacketType, std::shared_ptr<IHandler>>;

  // Created empty by its first use, during static initialisation; read-only once main runs.
  static Table& Registry();

  // Adds the handler of Body under its packet type unless that type already has one; the first
  // registration stays in force. Returns whether this one was added.
  template <vek::PacketBody Body, HandlerFunction<Body> Function>
  static bool RegisterHandler(vek::PacketType type = Body::packet_type) {
    return Registry().emplace(type, std::make_shared<HandlerImpl<Body, Function>>()).second;
  }

  // Runs the handler of the header's packet type. A type without a handler is ignored (Handled)
  // and nothing after the header is read. Exceptions of the handler pass through.
  static HandlerResult Dispatch(DualConnection& connection, const vek::PacketHeader& header,
                                quorvex::read_stream& stream);
};

}  // namespace rivo
