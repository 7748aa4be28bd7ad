#pragma once
// The administrators' ban lists in chat: "allbans" lists every record, "banlist" those active now.
#include "chat/CommandTable.h"

namespace vek::server {

class BanService;

// The handlers keep a reference to bans, which must outlive the command service's use of them.
CommandTable BanListCommands(BanService& bans);

}  // namespace vek::server
