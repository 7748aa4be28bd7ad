#pragma once
// The server's ban service with a gate at the entry of its identity ban: while held, a /ban that
// reaches its writes waits there, before the service takes its lock, so that the sign-in's ban
// checks go on meanwhile. Everything else passes straight through.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "login/BanService.h"
#include "login/IModerationBanStore.h"

namespace vek::test {

class HeldBanStore final : public server::IModerationBanStore {
 public:
  explicit HeldBanStore(std::shared_ptr<server::BanService> bans) : bans_(std::move(bans)) {}

  // From now on each identity ban waits at the gate until Release.
  void Hold();
  // Whether an identity ban comes to wait at the gate within the time-out.
  bool WaitHeld();
  // Lets every waiting identity ban, and each one after, go on.
  void Release();

  std::int32_t BanIdentity(const server::IdentitySet& identity, const server::IdentitySet& first,
                           std::string_view reason, bool permanent, std::int64_t begin_time,
                           std::int64_t end_time) override;
  std::int32_t UnbanIdentity(const server::IdentitySet& identity, server::BanRemovalMode mode,
                             std::int64_t begin_bound, std::int64_t end_bound,
                             server::IdentitySet* lifted) override {
    return bans_->UnbanIdentity(identity, mode, begin_bound, end_bound, lifted);
  }
  std::vector<server::BanRecord> GetActiveBansForSignIn(const server::BanReach& reach) override {
    return bans_->GetActiveBansForSignIn(reach);
  }
  std::int32_t AddBan(BanType type, std::string_view target, std::string_view reason, bool permanent,
                      std::int64_t begin_time, std::int64_t end_time) override {
    return bans_->AddBan(type, target, reason, permanent, begin_time, end_time);
  }
  std::int32_t RemoveBans(BanType type, std::string_view target, server::BanRemovalMode mode,
                          std::int64_t begin_bound, std::int64_t end_bound) override {
    return bans_->RemoveBans(type, target, mode, begin_bound, end_bound);
  }
  void ApplyChatMutes(rivo::DualConnection& connection, std::string_view username) override {
    bans_->ApplyChatMutes(connection, username);
  }

 private:
  std::shared_ptr<server::BanService> bans_;
  // Guards held_ and waiting_.
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  std::size_t waiting_ = 0;
};

}  // namespace vek::test
