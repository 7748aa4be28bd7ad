#pragma once
// The administrators' ban lists in chat: "allbans" lists every record, "banlist" those active now.

namespace vek::server {

class BanService;
class CommandService;

// The handlers keep a reference to bans, which must outlive the commands' use.
void RegisterBanListCommands(CommandService& commands, BanService& bans);

}  // namespace vek::server
