#pragma once
// Where one sign-in's identity set is read from, rather than the set itself: the rows of the
// relationships table that share its name, address hash or hardware-id hash, up to the last row
// stored when it signed in. Later rows never join it, so the same rows answer every later question
// about that set, however many names an address has gathered; an old row the store drops to make
// room leaves it.
#include <cstdint>
#include <string>

namespace vek::server {

struct IdentityKey {
  std::string username;
  std::string ip_hash;
  std::string hwid_hash;
  // The largest row id at the time of the reading; later rows are not part of the set.
  std::int64_t last_row = 0;

  friend bool operator==(const IdentityKey&, const IdentityKey&) = default;
};

}  // namespace vek::server
