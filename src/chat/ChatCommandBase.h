#pragma once
// A slash command, as the chat path runs it: by name, with the words that followed it, for those
// its rights admit.
#include <string>
#include <string_view>
#include <vector>

#include "chat/ChatCommandArgument.h"
#include "chat/CommandRights.h"
#include "chat/CommandTokenizer.h"
#include "wire/rivo/HandlerSystem.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class ChatCommandBase {
 public:
  // rights say who may run the command; runs_on is where the chat path runs it: the connection's
  // strand for quick work, the worker pool for any command whose body reaches a disk, a database
  // or a backend.
  ChatCommandBase(std::string name, CommandRights rights, rivo::RunsOn runs_on)
      : name_(std::move(name)), rights_(rights), runs_on_(runs_on) {}
  virtual ~ChatCommandBase() = default;
  ChatCommandBase(const ChatCommandBase&) = delete;
  ChatCommandBase& operator=(const ChatCommandBase&) = delete;

  // Without the leading slash.
  const std::string& Name() const { return name_; }
  const CommandRights& Rights() const { return rights_; }
  rivo::RunsOn RunsOn() const { return runs_on_; }

  // One entry per argument, in order.
  virtual std::vector<ChatCommandArgumentInfo> GetArguments() const = 0;

  // Parses the arguments (the command word not included) and runs the command when the caller's
  // rights admit it; a caller they do not admit is told the refusal. Raises CommandParseError or
  // ArgumentParseError on a line that does not parse, whoever the caller; the handler's own
  // exceptions pass through.
  virtual void Execute(rivo::DualConnection& connection, const CommandArguments& arguments) = 0;

  // Splits the text as a chat line is split and runs the command with all of its tokens as arguments.
  void ExecuteText(rivo::DualConnection& connection, std::string_view text);

 private:
  std::string name_;
  CommandRights rights_;
  rivo::RunsOn runs_on_;
};

}  // namespace vek::server
