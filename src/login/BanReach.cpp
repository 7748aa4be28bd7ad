#include "login/BanReach.h"

#include <algorithm>
#include <utility>

#include "core/BanType.h"
#include "login/IdentityService.h"

namespace vek::server {

BanReach SignInReach(IdentityService& identities, std::string_view name,
                     const std::optional<SignInPlace>& place, SignInRights rights) {
  BanReach reach;
  reach.name = std::string(name);
  if (rights == SignInRights::Administrator) return reach;
  // A name holds a few rows however crowded its addresses are: a few index lookups, never a walk.
  IdentitySet rows = identities.NameRowsIgnoringCase(name);
  reach.ip_hashes = std::move(rows.ip_hashes);
  reach.hwid_hashes = std::move(rows.hwid_hashes);
  if (place) {
    reach.ip_hashes.insert(place->ip_hash);
    reach.hwid_hashes.insert(place->hwid_hash);
  }
  return reach;
}

bool RefusedTryIsRecorded(const std::vector<BanRecord>& refusing, std::string_view ip_hash) {
  return std::any_of(refusing.begin(), refusing.end(), [&](const BanRecord& record) {
    return record.type != BanType::IPAddress || record.target != ip_hash;
  });
}

}  // namespace vek::server
