#pragma once
// One area's slash commands, a row each: the command's name, who may run it, where it runs, its
// arguments and its handler. The composition root registers every area's table with the command
// service, beside the packet handler tables.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chat/ChatCommand.h"
#include "chat/ChatCommandBase.h"
#include "chat/CommandRights.h"

namespace vek::server {

using CommandTable = std::vector<std::shared_ptr<ChatCommandBase>>;

// One row, e.g.
//   CommandRow<std::string, std::string>(
//       "msg", kEveryone, rivo::RunsOn::Strand,
//       {{"target_name", "The player to send the private message to"}, {"message", "The message to send",
//       kRestOfLine}},
//       [&chat](rivo::DualConnection& from, const std::string& target, const std::string& text) { ... });
template <class... Args>
std::shared_ptr<ChatCommandBase> CommandRow(std::string name, CommandRights rights, rivo::RunsOn runs_on,
                                            typename ChatCommand<Args...>::Arguments arguments,
                                            typename ChatCommand<Args...>::Handler handler) {
  return std::make_shared<ChatCommand<Args...>>(std::move(name), rights, runs_on, std::move(arguments),
                                                std::move(handler));
}

}  // namespace vek::server
