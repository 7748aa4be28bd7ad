#pragma once
// The slash-command registry: command name (exact, case-sensitive, without the slash) to command.
// It is filled while the server is built, before the first connection, and only read afterwards,
// so it needs no lock.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "chat/ChatCommandBase.h"
#include "chat/CommandTable.h"

namespace vek::server {

class CommandService {
 public:
  CommandService() = default;
  CommandService(const CommandService&) = delete;
  CommandService& operator=(const CommandService&) = delete;

  // Every row under its command's name; a name registered before is replaced.
  void Register(const CommandTable& table);

  // The command registered under exactly this name, or null.
  std::shared_ptr<ChatCommandBase> FindCommand(std::string_view name) const;
  // Every registered command, in no particular order.
  std::vector<std::shared_ptr<ChatCommandBase>> AllCommands() const;

 private:
  std::unordered_map<std::string, std::shared_ptr<ChatCommandBase>> commands_;
};

}  // namespace vek::server
