#pragma once
// A command whose handler takes typed values: the tokens are converted by the argument
// descriptors, in order, so a command is declared with its arguments and needs no parsing code.
#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "chat/ChatCommandArgument.h"
#include "chat/ChatCommandBase.h"
#include "chat/CommandErrors.h"

namespace vek::server {

template <class... Args>
class ChatCommand final : public ChatCommandBase {
 public:
  using Arguments = std::tuple<ChatCommandArgument<Args>...>;
  using Handler = std::function<void(rivo::DualConnection&, const Args&...)>;

  ChatCommand(std::string name, CommandRights rights, rivo::RunsOn runs_on, Arguments arguments,
              Handler handler)
      : ChatCommandBase(std::move(name), rights, runs_on),
        arguments_(std::move(arguments)),
        handler_(std::move(handler)) {}

  std::vector<ChatCommandArgumentInfo> GetArguments() const override {
    return std::apply(
        [](const auto&... argument) { return std::vector<ChatCommandArgumentInfo>{argument.Info()...}; },
        arguments_);
  }

  // Tokens after the last argument are ignored.
  void Execute(rivo::DualConnection& connection, const std::vector<std::string>& tokens) override {
    Run(connection, tokens, std::index_sequence_for<Args...>{});
  }

 private:
  template <std::size_t... I>
  void Run(rivo::DualConnection& connection, [[maybe_unused]] const std::vector<std::string>& tokens,
           std::index_sequence<I...>) {
    // Braced initialisation converts left to right, so the first bad token is the one reported.
    const std::tuple<Args...> values{ParseAt<I>(tokens)...};
    if (!MayRun(Rights(), connection)) return;
    if (!handler_) throw std::bad_function_call();
    std::apply([&](const auto&... value) { handler_(connection, value...); }, values);
  }

  // One token per argument: argument I takes token I; an argument with no token left is missing.
  template <std::size_t I>
  auto ParseAt(const std::vector<std::string>& tokens) const {
    const auto& argument = std::get<I>(arguments_);
    if (I >= tokens.size()) {
      if (argument.optional) return argument.default_value;
      throw CommandParseError(Name(), "Missing argument [" + argument.name + "]");
    }
    try {
      return argument.Parse(tokens[I]);
    } catch (const std::exception& error) {
      throw ArgumentParseError(argument.name, error.what());
    }
  }

  Arguments arguments_;
  Handler handler_;
};

}  // namespace vek::server
