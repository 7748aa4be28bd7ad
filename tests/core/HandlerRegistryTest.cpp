// The whole server's handler table against the catalogue of client packets: every client packet
// has its handler unless it is named below, no other packet number has one, and only the named
// packets are open before sign-in or run on the worker pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "support/WholeServer.h"
#include "wire/PacketType.h"
#include "wire/packets/ClientPackets.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::test {
namespace {
namespace handler_registry_test {

// Client packets the server ignores on purpose (none today); a packet in neither this list nor
// the table is a registration that went missing.
constexpr std::array<PacketType, 0> kWithoutHandlerOnPurpose{};

// What a connection may send before its player has signed in: the sign-in itself and what the
// game sends beside it.
constexpr std::array kOpenBeforeSignIn{PacketType::HandshakeRequest, PacketType::NotifyAccountLogin,
                                       PacketType::DialogResponse};

// Handlers that may wait on SQLite or files; every other one runs on its connection's strand,
// but for the sign-in, which waits on the authentication and roles backends in places of its own.
constexpr std::array kOnTheWorkerPool{PacketType::DialogResponse, PacketType::STNotifySpeedtrapHit,
                                      PacketType::ResourcesRequest};
constexpr std::array kInABackendWaitPlace{PacketType::HandshakeRequest};

// Packet numbers are 32 bits wide, but every one the game uses is far below this; a handler
// registered under a number outside the catalogue would be one of these.
constexpr std::uint32_t kProbedPacketNumbers = 0x10000;

struct TableRow {
  std::string name;
  rivo::HandlerPolicy policy;
  DatagramUse datagram;
};

using Table = std::map<std::uint32_t, TableRow>;

// The table as the whole server built it, read when the server hands it to a test's handlers.
Table WholeServerTable() {
  Table table;
  WholeServerOptions options;
  options.extra_handlers = [&table](rivo::HandlerSystem& handlers) {
    for (std::uint32_t number = 0; number < kProbedPacketNumbers; ++number) {
      if (const auto* handler = handlers.Find(static_cast<PacketType>(number))) {
        table[number] = {std::string(handler->Name()), handler->Policy(), handler->Datagram()};
      }
    }
  };
  WholeServer server("the handler table's server", std::move(options));
  return table;
}

bool Named(std::span<const PacketType> list, std::uint32_t number) {
  return std::ranges::any_of(list,
                             [&](PacketType type) { return static_cast<std::uint32_t>(type) == number; });
}

std::string Describe(const Table& table) {
  std::string text;
  for (const auto& [number, row] : table) {
    text += std::to_string(number) + " " + row.name +
            (row.policy.session == rivo::Session::Any ? " any" : " signed-in") +
            (row.policy.runs_on == rivo::RunsOn::WorkerPool ? " worker-pool" : " strand") + "\n";
  }
  return text;
}

TEST(HandlerRegistry, EveryClientPacketHasItsHandlerUnlessNamed) {
  const Table table = WholeServerTable();
  for (const auto& packet : packets::kClientPackets) {
    const auto number = static_cast<std::uint32_t>(packet.type);
    SCOPED_TRACE(std::string(packet.name) + " (" + std::to_string(number) + ")");
    const auto row = table.find(number);
    if (Named(kWithoutHandlerOnPurpose, number)) {
      EXPECT_EQ(row, table.end()) << "named as without a handler, yet has one";
      continue;
    }
    ASSERT_NE(row, table.end()) << "no handler\n" << Describe(table);
    EXPECT_EQ(row->second.name, packet.name) << "the handler decodes another body";
    EXPECT_EQ(row->second.datagram, packet.datagram);
  }
}

TEST(HandlerRegistry, NoPacketOutsideTheClientCatalogueHasAHandler) {
  const Table table = WholeServerTable();
  ASSERT_FALSE(table.empty());
  for (const auto& [number, row] : table) {
    const auto type = static_cast<PacketType>(number);
    EXPECT_TRUE(std::ranges::any_of(packets::kClientPackets,
                                    [type](const auto& packet) { return packet.type == type; }))
        << row.name << " (" << number << ")";
  }
  for (const PacketType type : {PacketType::HandshakeResponse, PacketType::NotifyDisconnect,
                                PacketType::TimesyncPacket, PacketType::MultisyncBroadcast}) {
    EXPECT_FALSE(table.contains(static_cast<std::uint32_t>(type))) << static_cast<std::uint32_t>(type);
  }
}

TEST(HandlerRegistry, OnlyTheNamedPacketsAreOpenBeforeSignInOrRunOnTheWorkerPool) {
  const Table table = WholeServerTable();
  for (const auto& [number, row] : table) {
    SCOPED_TRACE(row.name + " (" + std::to_string(number) + ")");
    EXPECT_EQ(row.policy.session == rivo::Session::Any, Named(kOpenBeforeSignIn, number));
    EXPECT_EQ(row.policy.runs_on == rivo::RunsOn::WorkerPool, Named(kOnTheWorkerPool, number));
    EXPECT_EQ(row.policy.runs_on == rivo::RunsOn::BackendWait, Named(kInABackendWaitPlace, number));
  }
}

}  // namespace handler_registry_test
}  // namespace
}  // namespace vek::test
