// Every packet handler of the server is in the table before main runs: the linker drops none.
#include <gtest/gtest.h>

#include "wire/PacketType.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::test {
namespace {

// Grows with each packet area that lands.
constexpr PacketType kRegisteredByTheServer[] = {
    PacketType::KeepAliveTick,
};

TEST(HandlerRegistry, EveryServerHandlerIsRegisteredAtStart) {
  const auto& table = rivo::HandlerSystem::Registry();
  for (const PacketType type : kRegisteredByTheServer) {
    EXPECT_TRUE(table.contains(type)) << "no handler for packet type " << static_cast<std::uint32_t>(type);
  }
}

TEST(HandlerRegistry, ServerOnlyTypesHaveNoHandler) {
  const auto& table = rivo::HandlerSystem::Registry();
  for (const PacketType type : {PacketType::HandshakeResponse, PacketType::NotifyDisconnect,
                                PacketType::TimesyncPacket, PacketType::MultisyncBroadcast}) {
    EXPECT_FALSE(table.contains(type)) << static_cast<std::uint32_t>(type);
  }
}

}  // namespace
}  // namespace vek::test
