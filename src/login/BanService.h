#pragma once
// The bans and chat mutes: one SQLite table, "bans", in the file named by the bans section.
// SQLite selects the records of each query; every value from outside is a bound parameter.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/CoreServerConfig.h"
#include "login/BanRecord.h"
#include "login/BanRemovalMode.h"
#include "login/BanType.h"

namespace vek::server {

class CommandService;

class BanService {
 public:
  static constexpr std::string_view component_name = "class vek::server::BanService";

  // Opens (creating when missing) the database and its table.
  BanService(const BansConfig& bans, std::shared_ptr<CommandService> commands);
  BanService(const BanService&) = delete;
  BanService& operator=(const BanService&) = delete;

  // Inserts one record; returns its new id.
  std::int32_t AddBan(BanType type, std::string_view target, std::string_view reason, bool permanent,
                      std::int64_t begin_time, std::int64_t end_time);

  // Every record of type Username, IPAddress or HWID whose target equals the given name, IP hash or
  // hardware-id hash, in table order; chat mutes never match.
  std::vector<BanRecord> QueryBans(std::optional<std::string_view> username,
                                   std::optional<std::string_view> ip, std::optional<std::string_view> hwid);
  // The same, active now only (permanent, or begin <= now <= end).
  std::vector<BanRecord> GetActiveBans(std::optional<std::string_view> username,
                                       std::optional<std::string_view> ip,
                                       std::optional<std::string_view> hwid);

  // Deletes or expires the records of this type and target that are permanent, or active now
  // and within the bounds (0: no bound). Returns how many.
  std::int32_t RemoveBans(BanType type, std::string_view target, BanRemovalMode mode,
                          std::int64_t begin_bound, std::int64_t end_bound);

 private:
  // The records QueryBans gives, active at active_at only when it is set.
  std::vector<BanRecord> SelectMatching(std::optional<std::string_view> username,
                                        std::optional<std::string_view> ip,
                                        std::optional<std::string_view> hwid,
                                        std::optional<std::int64_t> active_at);

  SQLite::Database database_;
  std::mutex mutex_;
};

// Whether the record is active at now (Unix seconds).
bool IsActiveBan(const BanRecord& record, std::int64_t now);

}  // namespace vek::server
