/*
 * Gates BanService::BanIdentity: Hold closes the gate, each BanIdentity call counts itself in
 * waiting_ and blocks on released_ until Release reopens it, and WaitHeld polls that count.
 */
#include "admincmd/HeldBanStore.h"

#include "support/WaitFor.h"

namespace vek::test {

void HeldBanStore::Hold() {
  const std::lock_guard lock(mutex_);
  held_ = true;
}

bool HeldBanStore::WaitHeld() {
  return WaitFor([this] {
    const std::lock_guard lock(mutex_);
    return waiting_ > 0;
  });
}

void HeldBanStore::Release() {
  {
    const std::lock_guard lock(mutex_);
    held_ = false;
  }
  // The wait's predicate rechecks held_, so a spurious wake-up keeps a ban waiting.
  released_.notify_all();
}

std::int32_t HeldBanStore::BanIdentity(const server::IdentitySet& identity, const server::IdentitySet& first,
                                       std::string_view reason, bool permanent, std::int64_t begin_time,
                                       std::int64_t end_time) {
  {
    std::unique_lock lock(mutex_);
    ++waiting_;
    released_.wait(lock, [this] { return !held_; });
    --waiting_;
  }
  return bans_->BanIdentity(identity, first, reason, permanent, begin_time, end_time);
}

}  // namespace vek::test
