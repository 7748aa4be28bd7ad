#pragma once
// Every bound of the sign-in in one place: the password guesses it counts, the calls it waits on,
// what its log line lists, and the identity rows it keeps.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "core/ApiClient.h"

namespace vek::server {

// --- password guesses (FailedAttemptLimiter) ---

// Five wrong passwords a minute for one name from one address is typing, not guessing.
inline constexpr std::size_t kMaxFailedSignInsPerAddressAndName = 5;
// A few players behind one address (a LAN, a shared router) may each mistype a few times.
inline constexpr std::size_t kMaxFailedSignInsPerAddress = 20;
// Out of one address's reach alone: only guesses from many addresses at one name get here.
inline constexpr std::size_t kMaxFailedSignInsPerName = 100;
// The window the failures above are counted in.
inline constexpr std::chrono::minutes kFailedSignInWindow{1};
// Keys counted at once: a flood of fresh ones takes no more memory than this. When it is full, the
// oldest of the keys below their limit go, so junk failures cannot flush a limited guesser. When
// every key left is refusing, the address holding the most gives one up to an address holding
// fewer, its own address key last, so that it stays refused; a name's ceiling is never given up.
inline constexpr std::size_t kMaxTrackedSignInKeys = 16384;
// Account names are far shorter; a longer name is not an account and need not be kept whole.
inline constexpr std::size_t kMaxSignInKeyNameBytes = 64;

// --- the calls a sign-in waits on ---

// A sign-in waits on the authentication service, so a dead or dripping one must fail it within
// seconds, not minutes.
inline constexpr ApiTimeouts kRemoteAuthTimeouts{.connect = std::chrono::seconds(3),
                                                 .deadline = std::chrono::seconds(5)};
// Every sign-in waits on a role request, so a dead or dripping roles service must fail it within
// seconds.
inline constexpr ApiTimeouts kRoleTimeouts{.connect = std::chrono::seconds(3),
                                           .deadline = std::chrono::seconds(5)};

// --- the sign-in's log line ---

// Names the alts line lists at most; the count says how many there are. A line that listed them
// all would grow with every alt, and the log with the square of the sign-ins.
inline constexpr std::size_t kMaxLoggedAlts = 20;

// --- identity bans (BanService) ---

// The records of one identity ban written in one transaction. An identity on crowded shared
// addresses holds tens of thousands of elements: one commit synced to the disk for each would take
// minutes, one for them all would hold every sign-in's ban check for as long; this many take tens of
// milliseconds, and the stop cuts the ban between two of them.
inline constexpr std::size_t kBanRecordsPerTransaction = 4096;

// --- identity rows (IdentityService) ---

// How many rows the identity store keeps. Any client can sign in with a new name, address or
// hardware id (without authentication, under any name), and each new triple is a row: past a bound,
// rows of the name, address or hardware id, or of the whole table, make room. The oldest rows of
// each stay, so that churning new rows cannot push out the links a ban later stands on: only the
// newer ones rotate.
// A player keeps a handful of machines and addresses; a changing home address adds one a day or so.
inline constexpr std::int64_t kMaxIdentityRowsPerName = 32;
// A LAN party, a school or a provider's shared address gathers many players, thousands behind one
// carrier's address.
inline constexpr std::int64_t kMaxIdentityRowsPerAddress = 4096;
// A shared machine (a café's) sees many names, and every client that sends no id shares one.
inline constexpr std::int64_t kMaxIdentityRowsPerHardwareId = 4096;
// Far more than the players of any server; a row and its indices take about 900 bytes of file.
inline constexpr std::int64_t kMaxIdentityRows = 1'000'000;

// A name's first links (its first machines and addresses) outlive any churn of machine ids it sends.
inline constexpr std::int64_t kFirstIdentityRowsPerName = 8;
// Of a name's later rows, those that link it to another name keep half its bound when rows compete:
// any client can make links (another name's machine ids), and the rest keeps what the server saw of
// the name's own recent sign-ins.
inline constexpr std::int64_t kMaxIdentityLinkRowsPerName = kMaxIdentityRowsPerName / 2;
// An address's first quarter: the names that used it before a crowd of new names came.
inline constexpr std::int64_t kFirstIdentityRowsPerAddress = kMaxIdentityRowsPerAddress / 4;
// A hardware id's first quarter, for the same reason as an address's.
inline constexpr std::int64_t kFirstIdentityRowsPerHardwareId = kMaxIdentityRowsPerHardwareId / 4;
// The table's first half stays as it was; a flood of new rows only rotates the newer half.
inline constexpr std::int64_t kFirstIdentityRows = kMaxIdentityRows / 2;

// Each bound, and the oldest rows under it that the bound itself never drops (another bound may).
// A first part as large as its bound counts as one less, leaving the new row its place.
struct IdentityBounds {
  std::int64_t per_name = kMaxIdentityRowsPerName;
  std::int64_t per_address = kMaxIdentityRowsPerAddress;
  std::int64_t per_hardware_id = kMaxIdentityRowsPerHardwareId;
  std::int64_t in_all = kMaxIdentityRows;
  std::int64_t first_of_name = kFirstIdentityRowsPerName;
  std::int64_t first_of_address = kFirstIdentityRowsPerAddress;
  std::int64_t first_of_hardware_id = kFirstIdentityRowsPerHardwareId;
  std::int64_t first_in_all = kFirstIdentityRows;
  // Of a name's rows after its first ones, the links it keeps when rows compete; at most all but one
  // of those rows.
  std::int64_t links_of_name = kMaxIdentityLinkRowsPerName;
};

}  // namespace vek::server
