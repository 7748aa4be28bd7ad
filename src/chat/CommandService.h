#pragma once
// The slash-command registry: command name (exact, case-sensitive, without the slash) to command.
// It is filled while the server is built, before the first connection, and only read afterwards,
// so it needs no lock.
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "chat/ChatCommand.h"
#include "chat/ChatCommandBase.h"

namespace vek::server {

class CommandService {
 public:
  static constexpr std::string_view component_name = "class vek::server::CommandService";

  CommandService() = default;
  CommandService(const CommandService&) = delete;
  CommandService& operator=(const CommandService&) = delete;

  // A name registered before is replaced.
  void RegisterCommand(std::string name, std::shared_ptr<ChatCommandBase> command);

  // Declares a command in one statement, with where it runs (as packet handlers declare it), e.g.
  //   commands.RegisterCommand<std::string, std::string>(
  //       "msg", rivo::RunsOn::Strand, {{"target_name", "The player to send the private message to"}, {"message", "The message to
  //       send"}}, [this](rivo::DualConnection& from, const std::string& target, const std::string& text) {
  //       ... });
  template <class... Args>
  void RegisterCommand(std::string name, rivo::RunsOn runs_on, typename ChatCommand<Args...>::Arguments arguments,
                       typename ChatCommand<Args...>::Handler handler) {
    auto command =
        std::make_shared<ChatCommand<Args...>>(name, runs_on, std::move(arguments), std::move(handler));
    RegisterCommand(std::move(name), std::move(command));
  }

  // The command registered under exactly this name, or null.
  std::shared_ptr<ChatCommandBase> FindCommand(std::string_view name) const;

 private:
  std::unordered_map<std::string, std::shared_ptr<ChatCommandBase>> commands_;
};

}  // namespace vek::server
