/*
 * Stores commands in a map keyed by their own Name(); lookups and listings hand out shared
 * pointers to the same command objects.
 */
#include "chat/CommandService.h"

namespace vek::server {

void CommandService::Register(const CommandTable& table) {
  // insert_or_assign lets a later table or row with the same name replace the earlier command.
  for (const auto& command : table) commands_.insert_or_assign(command->Name(), command);
}

std::shared_ptr<ChatCommandBase> CommandService::FindCommand(std::string_view name) const {
  // The map is keyed by std::string, so each lookup builds a string from the view.
  const auto it = commands_.find(std::string(name));
  return it == commands_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<ChatCommandBase>> CommandService::AllCommands() const {
  std::vector<std::shared_ptr<ChatCommandBase>> all;
  all.reserve(commands_.size());
  for (const auto& [name, command] : commands_) all.push_back(command);
  return all;
}

}  // namespace vek::server
