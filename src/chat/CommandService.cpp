#include "chat/CommandService.h"

namespace vek::server {

void CommandService::RegisterCommand(std::string name, std::shared_ptr<ChatCommandBase> command) {
  commands_.insert_or_assign(std::move(name), std::move(command));
}

std::shared_ptr<ChatCommandBase> CommandService::FindCommand(std::string_view name) const {
  const auto it = commands_.find(std::string(name));
  return it == commands_.end() ? nullptr : it->second;
}

}  // namespace vek::server
