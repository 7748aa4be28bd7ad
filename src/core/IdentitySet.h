#pragma once
// Everything known to belong to one person: the user names, IP-address hashes and hardware-id
// hashes seen together. Each set is ordered by plain byte comparison, which std::string's ordering
// is, so every walk over it runs in ascending byte order.
#include <set>
#include <string>

namespace vek::server {

struct IdentitySet {
  std::set<std::string> usernames;
  std::set<std::string> ip_hashes;
  std::set<std::string> hwid_hashes;

  // Adds every element of the other set.
  void Merge(const IdentitySet& other) {
    usernames.insert(other.usernames.begin(), other.usernames.end());
    ip_hashes.insert(other.ip_hashes.begin(), other.ip_hashes.end());
    hwid_hashes.insert(other.hwid_hashes.begin(), other.hwid_hashes.end());
  }

  friend bool operator==(const IdentitySet&, const IdentitySet&) = default;
};

}  // namespace vek::server
