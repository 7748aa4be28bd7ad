#pragma once
// The stored bans and chat mutes as the core's ban shortcuts use them; the login subsystem's ban
// service implements it over its database. Every call may wait on the disk: never from an I/O
// thread.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/BanRecord.h"
#include "core/BanRemovalMode.h"
#include "core/BanType.h"

namespace vek::server {

class IBanStore {
 public:
  virtual ~IBanStore() = default;

  // Inserts one record; returns its new id.
  virtual std::int32_t AddBan(BanType type, std::string_view target, std::string_view reason, bool permanent,
                              std::int64_t begin_time, std::int64_t end_time) = 0;
  // Every record of type Username, IPAddress or HWID whose target equals the given name, IP hash or
  // hardware-id hash, in table order; chat mutes never match.
  virtual std::vector<BanRecord> QueryBans(std::optional<std::string_view> username,
                                           std::optional<std::string_view> ip,
                                           std::optional<std::string_view> hwid) = 0;
  // The same, active now only (permanent, or begin <= now <= end).
  virtual std::vector<BanRecord> GetActiveBans(std::optional<std::string_view> username,
                                               std::optional<std::string_view> ip,
                                               std::optional<std::string_view> hwid) = 0;
  // Deletes or expires the records of this type and target that are permanent, or active now and
  // within the bounds (0: no bound). Returns how many.
  virtual std::int32_t RemoveBans(BanType type, std::string_view target, BanRemovalMode mode,
                                  std::int64_t begin_bound, std::int64_t end_bound) = 0;
};

}  // namespace vek::server
