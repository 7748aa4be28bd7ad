#pragma once
// The bans and chat mutes as the administrators' moderation commands write and read them; the ban
// service implements it over its database. Every call may wait on the disk: never from an I/O
// thread.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/BanRecord.h"
#include "core/BanRemovalMode.h"
#include "core/BanType.h"
#include "core/IdentitySet.h"
#include "login/BanReach.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class IModerationBanStore {
 public:
  virtual ~IModerationBanStore() = default;

  // One record per element of identity, those also in first (the named player's own) written before
  // the others; returns how many were written, fewer only once the server stops.
  virtual std::int32_t BanIdentity(const IdentitySet& identity, const IdentitySet& first,
                                   std::string_view reason, bool permanent, std::int64_t begin_time,
                                   std::int64_t end_time) = 0;
  // Lifts the records of each element of identity; returns how many. lifted, when given, gets the
  // elements of which a record was lifted.
  virtual std::int32_t UnbanIdentity(const IdentitySet& identity, BanRemovalMode mode,
                                     std::int64_t begin_bound, std::int64_t end_bound,
                                     IdentitySet* lifted) = 0;
  // The bans that refuse a sign-in of this reach.
  virtual std::vector<BanRecord> GetActiveBansForSignIn(const BanReach& reach) = 0;
  // Inserts one record; returns its new id.
  virtual std::int32_t AddBan(BanType type, std::string_view target, std::string_view reason, bool permanent,
                              std::int64_t begin_time, std::int64_t end_time) = 0;
  // Deletes or expires the records of this type and target; returns how many.
  virtual std::int32_t RemoveBans(BanType type, std::string_view target, BanRemovalMode mode,
                                  std::int64_t begin_bound, std::int64_t end_bound) = 0;
  // The player's active chat mutes become the connection's.
  virtual void ApplyChatMutes(rivo::DualConnection& connection, std::string_view username) = 0;
};

}  // namespace vek::server
