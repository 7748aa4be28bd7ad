// The server core's handlers are in its table, behind the session check, and no server packet
// has a handler.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/CoreHandlers.h"
#include "wire/PacketType.h"
#include "wire/packets/ClientPackets.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::test {
namespace {

struct Registered {
  PacketType type;
  rivo::HandlerPolicy policy;
};

// Grows with each packet area that lands.
const Registered kRegisteredByTheCore[] = {
    {PacketType::KeepAliveTick, rivo::kSignedInOnStrand},
};

TEST(HandlerRegistry, EveryCoreHandlerIsRegisteredWithItsPolicy) {
  rivo::HandlerSystem handlers(&server::RequireSignedPlayer);
  server::RegisterCoreHandlers(handlers);
  for (const Registered& expected : kRegisteredByTheCore) {
    const rivo::HandlerSystem::Handler* handler = handlers.Find(expected.type);
    ASSERT_NE(handler, nullptr) << "no handler for packet type " << static_cast<std::uint32_t>(expected.type);
    EXPECT_EQ(handler->Policy().session, expected.policy.session);
    EXPECT_EQ(handler->Policy().runs_on, expected.policy.runs_on);
  }
}

TEST(HandlerRegistry, OnlyClientPacketsHaveHandlers) {
  rivo::HandlerSystem handlers(&server::RequireSignedPlayer);
  server::RegisterCoreHandlers(handlers);
  for (const PacketType type : {PacketType::HandshakeResponse, PacketType::NotifyDisconnect,
                                PacketType::TimesyncPacket, PacketType::MultisyncBroadcast}) {
    EXPECT_FALSE(handlers.Has(type)) << static_cast<std::uint32_t>(type);
  }
  for (const Registered& expected : kRegisteredByTheCore) {
    EXPECT_TRUE(std::ranges::any_of(packets::kClientPackets,
                                    [&](const auto& packet) { return packet.type == expected.type; }));
  }
}

}  // namespace
}  // namespace vek::test
