#pragma once
// Every bound of the core in one place: what a player may make the server relay to the others, the
// log lines a client can cause again and again, the log's disk and its console, and how long a call to a
// backend may take. Each is a constant of the code, the same on every server.
//
// The relay budget (RelayBudget): what a player may make the server relay to the others, per
// sender, per address and per reader, and what each relayed packet costs of it.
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

// --- log lines a client can cause ---

// Lines a second of one address on a road: room for a dozen sign-ins at once from behind one
// address (about four lines each), yet a flood writes a few KiB a second at most.
inline constexpr std::size_t kLogLinesPerAddressPerSecond = 50;
// Lines a second of all addresses together on a road: four addresses' worth, and at a line of a
// few hundred bytes well under 1 MiB a second however many addresses take the road.
inline constexpr std::size_t kLogLinesInAllPerSecond = 200;
// Addresses a road follows at once; beyond them, the addresses of the last second share one
// budget, so that a flood from many addresses cannot grow its table without end.
inline constexpr std::size_t kMaxLogTrackedAddresses = 4096;

// The budget of one log road (ClientLogRoads): so many lines a second from one address, and so
// many from all addresses together.
struct LogRoadBudget {
  std::size_t per_address;
  std::size_t in_all;
};

// Room for a dozen clients at once behind one address (a few lines each on a road), and for a
// server's whole crowd coming back within a second or two after a restart.
inline constexpr LogRoadBudget kCommonLogRoad{kLogLinesPerAddressPerSecond, kLogLinesInAllPerSecond};
// Requests for a resource that does not exist: nobody's client asks for one in normal play.
inline constexpr LogRoadBudget kUnknownResourceLogRoad{10, 40};
// Failed account checks of the web API: a few mistyped passwords from one address are worth
// reading; a guessing crowd is also bounded by its attempts.
inline constexpr LogRoadBudget kFailedAccountCheckLogRoad{10, 40};
// Datagrams the server cannot handle: a game client sends none in normal play, so a few lines an
// address tell the owner who sends them, and four addresses' worth in all keep a crowd's junk to
// a few KiB a second.
inline constexpr LogRoadBudget kDroppedDatagramLogRoad{5, 20};
// Wrong passwords: the guess limiter already holds an address to 20 failures a minute, so a budget
// that writes every line of a guessing crowd's second still stays small, and no line that costs a
// client nothing can crowd out the one naming the account guessed at.
inline constexpr LogRoadBudget kGuessLogRoad{20, 200};
// Refused bans: refused after the password check, so no limiter holds a banned player back; a road
// of their own keeps a crowd of them knocking again and again from taking the guesses' lines, and
// ten attempts a second of one address still leave each its two lines.
inline constexpr LogRoadBudget kBannedLogRoad{20, 200};

// --- the log's disk ---

// A file this large moves aside and a new current file begins: a few days of a busy server.
inline constexpr std::size_t kLogFileMaxBytes = std::size_t{64} * 1024 * 1024;
// Older files kept beside the current one; the oldest goes when one more moves aside, so the
// log never takes more than six files' worth of disk.
inline constexpr std::size_t kLogKeptFiles = 5;
// All the log may take on the disk, the current file and the older ones together: a file that
// cannot be moved aside grows to this and no further, and the lines past it go to the console alone.
inline constexpr std::size_t kLogDiskMaxBytes = kLogFileMaxBytes * (1 + kLogKeptFiles);

// --- the console ---

// What the console may hold that it has not taken yet: a burst of lines written while it takes
// nothing for a moment (a terminal scrolled back, a journal busy) waits here whole, as much again
// as a pipe holds; a console that takes nothing for longer costs the server no more memory than
// this, and the lines past it are left off the console alone, counted and said once it takes
// lines again.
inline constexpr std::size_t kConsoleQueuedBytesMax = std::size_t{64} * 1024;
// How long the stop lets the console take the lines still queued for it: the log file has them
// already, and a console that takes nothing must not hold the stop up.
inline constexpr std::chrono::milliseconds kConsoleStopGrace{2000};

// --- the stores ---

// Another process (a second server sharing the file, the account tool while the server runs) may
// hold a database file's write lock for a moment; waiting this long for it beats failing at once,
// and a sign-in that waits longer is told the server is busy.
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// --- calls to backend services ---

// A backend answers a connect on the local network at once; one that has not in this time is
// down, and waiting longer (the system's own connect time-out runs minutes) only holds the caller.
inline constexpr std::chrono::seconds kDefaultApiConnectTimeout{3};
// Time allowed for a whole call (connect, send, the whole answer): enough for a busy backend to
// assemble one. A backend that sends its answer a little at a time is cut here like one that hangs.
inline constexpr std::chrono::seconds kDefaultApiCallDeadline{10};
// A versioning service that does not answer must not hold the start up for long.
inline constexpr std::chrono::seconds kVersioningConnectTimeout{5};
// The whole update check, however the service sends its answer.
inline constexpr std::chrono::seconds kVersioningDeadline{10};
// A backend's answer is read into memory up to this many bytes; a longer one, announced or sent,
// ends the call there as the backend's failure. Far above the largest answer the server reads (a
// garage, the stock vehicle list or the restriction rules take tens of KiB, and nothing passed on
// reaches a player in more than a 1 MiB frame), yet a backend that sends without end holds no more
// of the server's memory than this for each call waiting on it.
inline constexpr std::size_t kMaxApiAnswerBytes = std::size_t{4} * 1024 * 1024;
// A backend's status line and header lines together, and so any one of them, are read up to this
// many bytes; longer, the call ends there as the backend's failure. A backend's head takes a few
// hundred bytes, a proxy's cookies a few KiB.
inline constexpr std::size_t kMaxApiAnswerHeadBytes = std::size_t{64} * 1024;
// Bytes of an answer read but not yet taken apart, held at once: a head is taken apart only when
// whole, and a chunk-size line with its extensions too, so this is the longest such a line may
// run before the call ends as the backend's failure. At least the head's bound.
inline constexpr std::size_t kMaxApiAnswerLineBytes = kMaxApiAnswerHeadBytes;
static_assert(kMaxApiAnswerLineBytes >= kMaxApiAnswerHeadBytes);
// An account service's own words (a refusal the player reads, a failure or a value the log names)
// are kept to this many bytes, whole characters, then "...": a sentence or two of any service, a
// few lines of a player's screen and of a log line.
inline constexpr std::size_t kMaxAccountServiceMessageBytes = 256;

}  // namespace vek::server
