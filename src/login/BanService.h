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

#include "core/config/BansConfig.h"
#include "core/IBanStore.h"
#include "core/BanRecord.h"
#include "core/BanRemovalMode.h"
#include "core/BanType.h"

namespace vek::server {

class CommandService;

class BanService final : public IBanStore {
 public:
  static constexpr std::string_view component_name = "class vek::server::BanService";

  // Opens (creating when missing) the database and its table.
  BanService(const BansConfig& bans, std::shared_ptr<CommandService> commands);
  BanService(const BanService&) = delete;
  BanService& operator=(const BanService&) = delete;

  // What each does: see IBanStore.
  std::int32_t AddBan(BanType type, std::string_view target, std::string_view reason, bool permanent,
                      std::int64_t begin_time, std::int64_t end_time) override;
  std::vector<BanRecord> QueryBans(std::optional<std::string_view> username, std::optional<std::string_view> ip,
                                   std::optional<std::string_view> hwid) override;
  std::vector<BanRecord> GetActiveBans(std::optional<std::string_view> username,
                                       std::optional<std::string_view> ip,
                                       std::optional<std::string_view> hwid) override;
  std::int32_t RemoveBans(BanType type, std::string_view target, BanRemovalMode mode, std::int64_t begin_bound,
                          std::int64_t end_bound) override;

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
