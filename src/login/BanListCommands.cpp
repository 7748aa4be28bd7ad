#include "login/BanListCommands.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "chat/ChatService.h"
#include "login/BanService.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

constexpr CommandRights kBanListRights = AdministratorsOnly(
    " ! You don't have permission to see the ban list. Please log into RCON and try again.");

// One chat line per record, in table order; nothing at all for an empty list. active_at, when
// set, keeps the records active then.
void SendBanList(rivo::DualConnection& connection, BanService& bans, std::optional<std::int64_t> active_at) {
  for (const BanRecord& record : bans.GetAllBans()) {
    if (active_at && !IsActiveBan(record, *active_at)) continue;
    ChatService::SendChatMessage(connection, 0,
                                 fmt::format("BAN#{} ({}) => Banned '{}' for '{}' (permanent={})", record.id,
                                             enum_table<BanType>::_to_string(record.type), record.target,
                                             record.reason, record.permanent));
  }
}

}  // namespace

// Both read the database, so they run on the worker pool.
CommandTable BanListCommands(BanService& bans) {
  return {
      CommandRow<>("allbans", kBanListRights, rivo::RunsOn::WorkerPool, {},
                   [&bans](rivo::DualConnection& connection) { SendBanList(connection, bans, {}); }),
      CommandRow<>(
          "banlist", kBanListRights, rivo::RunsOn::WorkerPool, {},
          [&bans](rivo::DualConnection& connection) { SendBanList(connection, bans, bans.UnixNow()); }),
  };
}

}  // namespace vek::server
