#pragma once
// How many rows the identity store keeps. Any client can sign in with a new name, address or
// hardware id (without authentication, under any name), and each new triple is a row: past a bound,
// the oldest rows of the name, address or hardware id, or of the whole table, make room.
#include <cstdint>

namespace vek::server {

// A player keeps a handful of machines and addresses; a changing home address adds one a day or so.
inline constexpr std::int64_t kMaxIdentityRowsPerName = 32;
// A LAN party, a school or a provider's shared address gathers many players, thousands behind one
// carrier's address.
inline constexpr std::int64_t kMaxIdentityRowsPerAddress = 4096;
// A shared machine (a café's) sees many names, and every client that sends no id shares one.
inline constexpr std::int64_t kMaxIdentityRowsPerHardwareId = 4096;
// Far more than the players of any server; a row and its indices take about a kilobyte of file.
inline constexpr std::int64_t kMaxIdentityRows = 1'000'000;

struct IdentityBounds {
  std::int64_t per_name = kMaxIdentityRowsPerName;
  std::int64_t per_address = kMaxIdentityRowsPerAddress;
  std::int64_t per_hardware_id = kMaxIdentityRowsPerHardwareId;
  std::int64_t in_all = kMaxIdentityRows;
};

}  // namespace vek::server
