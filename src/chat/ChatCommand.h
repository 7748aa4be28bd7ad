#pragma once
// A command whose handler takes typed values: the tokens are converted by the argument
// descriptors, in order, so a command is declared with its arguments and needs no parsing code.
#include <array>
#include <cstddef>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "chat/ChatCommandArgument.h"
#include "chat/ChatCommandBase.h"
#include "chat/CommandErrors.h"
#include "chat/CommandTokenizer.h"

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
        handler_(std::move(handler)) {
    // Free text before another argument would leave nothing for it: a mistake in the table.
    const auto free_text = std::apply(
        [](const auto&... argument) { return std::array<bool, sizeof...(Args)>{argument.rest_of_line...}; },
        arguments_);
    for (std::size_t i = 0; i + 1 < free_text.size(); ++i) {
      if (free_text[i])
        throw std::invalid_argument("command /" + Name() + ": only its last argument may be free text");
    }
  }

  std::vector<ChatCommandArgumentInfo> GetArguments() const override {
    return std::apply(
        [](const auto&... argument) { return std::vector<ChatCommandArgumentInfo>{argument.Info()...}; },
        arguments_);
  }

  // Tokens after the last argument are ignored, unless it is free text, which takes them.
  void Execute(rivo::DualConnection& connection, const CommandArguments& tokens) override {
    Run(connection, tokens, std::index_sequence_for<Args...>{});
  }

 private:
  template <std::size_t... I>
  void Run(rivo::DualConnection& connection, [[maybe_unused]] const CommandArguments& tokens,
           std::index_sequence<I...>) {
    // Braced initialisation converts left to right, so the first bad token is the one reported.
    const std::tuple<Args...> values{ParseAt<I>(tokens)...};
    if (!MayRun(Rights(), connection)) return;
    if (!handler_) throw std::bad_function_call();
    std::apply([&](const auto&... value) { handler_(connection, value...); }, values);
  }

  // One token per argument: argument I takes token I; an argument with no token left is missing.
  // Free text typed without quotes takes the line from token I on, as it was typed.
  template <std::size_t I>
  auto ParseAt(const CommandArguments& tokens) const {
    const auto& argument = std::get<I>(arguments_);
    if (I >= tokens.Size()) {
      if (argument.optional) return argument.default_value;
      throw CommandParseError(Name(), "Missing argument [" + argument.name + "]");
    }
    if constexpr (std::is_same_v<std::tuple_element_t<I, std::tuple<Args...>>, std::string>) {
      if (argument.rest_of_line) {
        if (!tokens[I].quoted) return std::string(tokens.RestFrom(I));
        // Which of the two the player meant cannot be told; dropping either would lose words.
        if (!tokens.After(I).empty()) {
          throw ArgumentParseError(argument.name, "text follows its closing quote; quote all of it or none");
        }
      }
    }
    try {
      return argument.Parse(tokens[I].text);
    } catch (const std::exception& error) {
      throw ArgumentParseError(argument.name, error.what());
    }
  }

  Arguments arguments_;
  Handler handler_;
};

}  // namespace vek::server
