#pragma once
// The numbers of the relay budget (RelayBudget): what a player may make the server relay to the
// others, per sender, per address and per reader, and what each relayed packet costs of it.
//
// Relayed over TCP on a player's behalf, and the place of each in the budget:
// - a public chat line, a private message, an administrator's broadcast: kChatLinePlace, charged
//   its text's bytes;
// - a vehicle spawn and a vehicle despawn: kVehicleChangePlace, charged kVehicleChangeBytes (an
//   administrator's forced vehicle, sent with an accepted spawn, rides on that spawn);
// - a lobby request, which tells the members of the lobby left and of the lobby joined:
//   kLobbyRequestPlace, charged kLobbyRequestBytes; the leave that follows rides on it;
// - a lobby ready, told to every member of the lobby: kLobbyReadyPlace, charged kLobbyReadyBytes.
// Each reader's bound weighs what it is sent of chat and vehicle changes by the bytes of the
// packets themselves. A lobby's notices go to its members directly: at most seven senders, each
// within its budget, send a member a few KiB a second at the very most.
// Not relayed at a player's will: the arrival and departure of a player (once per sign-in, which
// has budgets of its own), a lobby leave (only a member leaves, and only a request makes one), the
// race's leaderboard and the race mode's lines (the lobby's update pass sends them at its own
// rate), and the vehicle states, which the sync broadcaster sends at its own rate however often a
// player reports them.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "core/Clock.h"
#include "wire/PacketHeader.h"
#include "wire/VehicleCustomization.h"

namespace vek::server {

// --- per sender and per address ---

// Far above what anyone types or pastes, far below what fills a slow reader's send queue.
inline constexpr std::uint32_t kRelayLinesPerSecond = 10;
// Ten chat lines of full length (512 bytes) a second.
inline constexpr std::size_t kRelayBytesPerSecond = 5 * 1024;
// One address may sign in many players; together they get three players' allowance, which a
// household or a café behind one address never runs out of by chatting, so that the players of
// one address cannot multiply the flood.
inline constexpr std::uint32_t kAddressRelayLinesPerSecond = 3 * kRelayLinesPerSecond;
inline constexpr std::size_t kAddressRelayBytesPerSecond = 3 * kRelayBytesPerSecond;
// A flood is told to its sender and to the log at most this often, however long it goes on; the
// log line names how many were dropped since the last one.
inline constexpr Clock::Duration kRelayDropReportInterval = std::chrono::seconds(10);

// --- the place of each relayed packet ---

// What a dropped relay is told as, to its sender and to the log; each kind counts its own drops.
enum class RelayKind : std::size_t { Chat, Vehicle, Lobby };
inline constexpr std::size_t kRelayKinds = 3;

struct RelayPlace {
  RelayKind kind;
  // Of the sender's lines a second.
  std::uint32_t lines;
};

inline constexpr RelayPlace kChatLinePlace{RelayKind::Chat, 1};

// A vehicle change costs two chat lines: its copy is as long as a long chat line, and each also
// costs a vehicle check and a report to telemetry. A player changes vehicles once in a few seconds
// at most; five a second is far above that.
inline constexpr std::uint32_t kVehicleChangeLines = 2;
inline constexpr RelayPlace kVehicleChangePlace{RelayKind::Vehicle, kVehicleChangeLines};
inline constexpr std::uint32_t kVehicleChangesPerSecond = kRelayLinesPerSecond / kVehicleChangeLines;
// The bytes a vehicle change is charged: those of a spawn's copy (the header, the model, the block
// and two absent optionals), the larger of the two.
inline constexpr std::size_t kVehicleChangeBytes =
    kPacketHeaderSize + sizeof(std::uint32_t) + quorvex::fixed_size<VehicleCustomization>() + 2;
static_assert(kVehicleChangeBytes == 430);

// A lobby request may take the player out of a pursuit race and into another, and each of those
// puts the player into another vehicle before everyone: it is charged the bytes of two vehicle
// changes, besides which the notices to the other members of both lobbies (seven at most in each)
// are small. The leave that follows (by packet, by the next request or by the end of the
// connection) comes once per request and rides on it. Five requests a second is far above anyone
// clicking through the race list, and fifteen from one address still let a full lobby of players
// behind one router join a race in the same second.
inline constexpr std::uint32_t kLobbyRequestLines = kVehicleChangeLines;
inline constexpr RelayPlace kLobbyRequestPlace{RelayKind::Lobby, kLobbyRequestLines};
inline constexpr std::uint32_t kLobbyRequestsPerSecond = kRelayLinesPerSecond / kLobbyRequestLines;
inline constexpr std::size_t kLobbyRequestBytes = 2 * kVehicleChangeBytes;
static_assert(kLobbyRequestsPerSecond * kLobbyRequestBytes <= kRelayBytesPerSecond);
// A ready is told to every member again however often it comes: one line, charged its notice (the
// header and one filler byte).
inline constexpr std::uint32_t kLobbyReadyLines = 1;
inline constexpr RelayPlace kLobbyReadyPlace{RelayKind::Lobby, kLobbyReadyLines};
inline constexpr std::uint32_t kLobbyReadiesPerSecond = kRelayLinesPerSecond / kLobbyReadyLines;
inline constexpr std::size_t kLobbyReadyBytes = kPacketHeaderSize + 1;

// --- per reader ---

// Below this many unsent bytes every relay is sent: far above what a reader that keeps up ever
// has waiting (a second of the heaviest chat is some tens of kilobytes).
inline constexpr std::size_t kReaderBacklogSoft = 256 * 1024;
// At this many nothing more of others' relays is queued for the reader: an eighth of the
// send-queue bound that closes a connection, so a flood can never take a reader there.
inline constexpr std::size_t kReaderBacklogHard = 1024 * 1024;
// The recent weight that no longer gets through at the soft mark; the bar falls in step with the
// backlog to nothing at the hard mark. A sender at its full allowance weighs some 14 KiB.
inline constexpr double kHeavySenderBytes = 16 * 1024;
// A sender's weight with a reader halves this often, so that who is heavy follows what happens now.
inline constexpr Clock::Duration kSenderWeightHalfLife = std::chrono::seconds(2);
// A sender silent towards the reader this long weighs nothing worth keeping (under 1/30,000 of
// what it had); its entry goes at the next sweep.
inline constexpr Clock::Duration kSenderWeightForgottenAfter = 15 * kSenderWeightHalfLife;
// The reader hears that relays were dropped for it at most this often, however long a flood goes on.
inline constexpr Clock::Duration kReaderDropNoticeInterval = std::chrono::seconds(10);

}  // namespace vek::server
