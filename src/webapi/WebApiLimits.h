#pragma once
// Every bound of the web API in one place: what keeps hostile web clients from taking its memory,
// its descriptors, its event loop or its places on the pools from honest server lists and tools.
#include <chrono>
#include <cstddef>

#include "core/CoreLimits.h"

namespace vek::server {

// A request line and headers of any honest client fit many times over.
inline constexpr std::size_t kMaxRequestHeadBytes = 16 * 1024;
// Browsers send 20 to 40 header fields and proxies add a few; each field is a parse and an
// allocation on the web API's one thread, so a head of thousands of tiny ones is refused unparsed.
inline constexpr std::size_t kMaxRequestHeaderFields = 100;
// The largest body a route takes (the account check's 4 KiB) with room for chunk framing; more is
// never read, let alone stored.
inline constexpr std::size_t kMaxRequestBodyBytes = 8 * 1024;
// An account check's body holds a user name and a password; anything longer is not one.
inline constexpr std::size_t kMaxWebApiRequestBody = 4096;
// What one read takes from the socket while waiting for a request to begin.
inline constexpr std::size_t kFirstReadBytes = 4096;
// Request-controlled text in a log line is cut to this many bytes.
inline constexpr std::size_t kMaxLoggedRequestText = 128;
// Unknown-resource lines a second from one address: anybody can repeat the request.
inline constexpr std::size_t kUnknownResourceLogsPerSecond = kUnknownResourceLogRoad.per_address;
// A whole request must arrive within this, however slowly its bytes trickle in.
inline constexpr std::chrono::seconds kHttpRequestDeadline{10};
// An idle kept-alive connection holds a descriptor; a server list asks once and goes.
inline constexpr std::chrono::seconds kHttpKeepAliveIdle{2};
// A peer that does not take its answer within this is given up.
inline constexpr std::chrono::seconds kHttpWriteTimeout{5};
// Requests one connection is served before it closes: a server list asks once, and no client
// holds a connection for good by asking again and again.
inline constexpr std::size_t kMaxRequestsPerConnection = 20;
// Each connection holds a descriptor; one address gets no more than this.
inline constexpr std::size_t kMaxConnectionsPerAddress = 8;
// Connections of all addresses together: room for many server lists, far below the descriptors a
// raised open-files limit gives.
inline constexpr std::size_t kMaxHttpConnections = 4096;
// A burst of connections waits here rather than in the clients' SYN retries, seconds apart.
inline constexpr int kHttpListenBacklog = 128;
// The web API stops accepting while fewer than this share of the open-files limit is free, so the
// game port, the career's calls and the databases always find a descriptor.
inline constexpr std::size_t kDescriptorReserveDivisor = 4;
// Descriptors are counted again after this many accepts; in between the web API can take no more
// than this many, far fewer than the reserve.
inline constexpr std::size_t kAcceptsPerDescriptorCount = 16;
// How often a web API that stopped accepting for want of descriptors looks again.
inline constexpr std::chrono::milliseconds kDescriptorRecheckPause{100};
// A request that waits on a pool (an account check, a resource) holds its connection all the
// while, and such a connection no longer waits for a request, so it never makes room for another:
// what the web API may have on each pool at once (waiting or at work) is bounded, per address and
// in all, and a request beyond it is answered at once and its connection closed. The bound in all
// is a share: a request that finds every place taken waits for the next to free, in its address's
// turn; one that finds the waiting line full takes the line place of an address that goes after its
// own in the line's order; one that waits too long takes the newest place of the address holding most (see
// FairWaitingRoom).
// Account checks waiting on the authentication backend, all addresses together: a small share of
// the connections the web API holds, so that server lists always find places.
inline constexpr std::size_t kMaxWebBackendWork = 64;
// One address's: half the connections it may hold, so one address keeps places for others too.
inline constexpr std::size_t kMaxWebBackendWorkPerAddress = kMaxConnectionsPerAddress / 2;
// Resource downloads, apart from the backend's places so that none waits behind a slow backend:
// a few seconds of the worker pool's time, a small share of the connections.
inline constexpr std::size_t kMaxWebWorkerPoolWork = 64;
// Half the connections an address may hold: a few players behind one router still fetch
// resources side by side.
inline constexpr std::size_t kMaxWebWorkerPoolWorkPerAddress = kMaxConnectionsPerAddress / 2;
// A request that finds every place of its kind taken waits for one that frees, in its address's
// turn, at most this long; then it is told to come back later. A server list or a web site waits
// some seconds for an answer, and a place frees as soon as any request at work is answered.
inline constexpr std::chrono::seconds kWebWorkWaitDeadline{5};
// A request that has waited this long with no place freed takes the newest place of the address
// holding most, when that holds two more than its own: against an answering backend a place frees
// long before, so an address keeping several requests in flight is not cut for a crowd that asks
// again at once; against a hanging one the newcomer is still served.
inline constexpr std::chrono::seconds kWebWorkWaitPatience{1};
// How often the waiting requests are looked at for their patience and their deadline.
inline constexpr std::chrono::milliseconds kWebWorkWaitLook{250};
// Requests told to come back later are logged at most this often, with their count since.
inline constexpr std::chrono::seconds kRefusedWebWorkLogInterval{10};
// How long a client refused for want of room on the pool is asked to wait before asking again.
inline constexpr std::chrono::seconds kWebPoolRetryAfter{5};
// The waiting line's bound on the credit an address gains by not asking or by being unseen (see
// LineStanding), and so how long it keeps what it knows of an address. Longer than a crowd's pace
// that keeps fresh addresses behind, a crowd asking again within it of its answer stays behind a
// fresh address; shorter than the while after which a player who checked once before may come
// back, a flood of addresses never seen buys no place before a player who checked a minute before
// and has asked since; and whatever a crowd of any size leaves in the memory is gone this long
// after it ends.
inline constexpr std::chrono::seconds kRecentAddressMemory{60};
// How soon after its last ask an address refused must ask again to keep its place in the line: the
// longest it may wait for its refusal, then Retry-After, and as long again for the client's own
// delays. One that comes back later, as a crowd pacing itself does, counts as served when it last
// asked (see FairWaitingRoom).
inline constexpr std::chrono::seconds kAskAgainWithin = kWebWorkWaitDeadline + 2 * kWebPoolRetryAfter;
// What it knows is kept in this many buckets of slots, each address in one bucket chosen by a keyed
// hash: 10 MiB a room whatever the crowd. An address whose bucket is full is not kept and counts as
// never seen, served as long ago as the bound allows, no more: a crowd of more addresses a minute
// than the memory holds gains nothing over one that keeps away, and leaves nothing behind.
inline constexpr std::size_t kRecentAddressBuckets = 16384;
inline constexpr std::size_t kRecentAddressSlotsPerBucket = 16;
// The stop lets the connections' refusals and closes through for at most this long; each takes
// the event loop a moment.
inline constexpr std::chrono::seconds kWebApiStopDrain{2};
// How often the stop looks whether the event loop has let them through.
inline constexpr std::chrono::milliseconds kWebApiStopPoll{5};
// Refused and displaced connections are logged at most this often, with their counts since.
inline constexpr std::chrono::seconds kRefusedConnectionLogInterval{10};

}  // namespace vek::server
