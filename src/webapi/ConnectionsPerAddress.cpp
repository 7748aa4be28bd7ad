/*
 * Keeps one mutex-guarded count per address: TryEnter admits and counts below the maximum, and
 * Leave uncounts, erasing the entry at zero.
 */
#include "webapi/ConnectionsPerAddress.h"

namespace vek::server {

ConnectionsPerAddress::ConnectionsPerAddress(std::size_t max_per_address) : max_per_address_(max_per_address) {}

bool ConnectionsPerAddress::TryEnter(const std::string& address) {
  std::lock_guard lock(mutex_);
  // operator[] gives a new address an entry of 0.
  std::size_t& open = open_[address];
  if (open >= max_per_address_) return false;
  ++open;
  return true;
}

void ConnectionsPerAddress::Leave(const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto found = open_.find(address);
  if (found == open_.end()) return;
  if (--found->second == 0) open_.erase(found);
}

}  // namespace vek::server
