#include "chat/ChatHandlers.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <SQLiteCpp/Exception.h>
#include <fmt/format.h>
#include <spdlog/logger.h>

#include "chat/ChatService.h"
#include "chat/CommandErrors.h"
#include "chat/CommandService.h"
#include "chat/CommandTokenizer.h"
#include "chat/DialogHandlers.h"
#include "core/IPlayerTelemetry.h"
#include "core/components/ChatMuteStateComponent.h"
#include "core/components/SignedPlayer.h"
#include "core/sqlite/LockedDatabase.h"
#include "core/sqlite/WriteTransaction.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::server {

namespace {

// Told beside the failure when another program held a database file past the server's wait and
// the command had committed nothing yet: what it meant to write is not there, and the same line
// typed once the file is let go does it whole.
constexpr const char* kNothingWritten =
    "Nothing was written: another program (a backup's copy, a second server, an sqlite3 shell) held the server's database file longer than the server waits for it. Type the command again in a moment.";
// The same, when the command had already committed a part of its work.
constexpr const char* kPartWritten =
    "Part of this command was written before another program (a backup's copy, a second server, an sqlite3 shell) held the server's database file longer than the server waits for it; the rest was not. Check what it did before typing it again.";

// Who typed the command, for the log.
std::string TypedBy(rivo::DualConnection& connection) {
  const auto player = connection.FindComponent<components::SignedPlayer>();
  return player ? player->Name() : std::string();
}

// Runs the command and answers every failure to the sender; the connection stays. A failure of the
// command itself (not of its typing) is logged, naming the command but not its arguments, which
// may hold what the sender alone should see.
void RunCommand(rivo::DualConnection& connection, ChatCommandBase& command, const CommandArguments& arguments,
                spdlog::logger& logger) {
  const std::uint64_t committed = sqlite::WriteTransaction::CommittedOnThisThread();
  try {
    command.Execute(connection, arguments);
  } catch (const ArgumentParseError& e) {
    ChatService::SendChatMessage(connection, 0,
                                 fmt::format("Invalid argument [{}]: {}.", e.ArgumentName(), e.Message()));
  } catch (const CommandParseError& e) {
    ChatService::SendChatMessage(connection, 0,
                                 fmt::format("Error parsing command /{}: {}.", e.CommandName(), e.Message()));
  } catch (const std::exception& e) {
    ChatService::SendChatMessage(
        connection, 0, fmt::format("Caught exception while executing this command: '{}'.", e.what()));
    const auto* database = dynamic_cast<const SQLite::Exception*>(&e);
    if (database != nullptr && sqlite::IsBusy(*database)) {
      const bool nothing = sqlite::WriteTransaction::CommittedOnThisThread() == committed;
      ChatService::SendChatMessage(connection, 0, nothing ? kNothingWritten : kPartWritten);
    }
    logger.warn("Command /{} typed by player '{}' failed: {}", command.Name(), TypedBy(connection), e.what());
  } catch (...) {
    ChatService::SendChatMessage(connection, 0, "Caught unknown exception while executing this command.");
    logger.warn("Command /{} typed by player '{}' failed with an unknown exception", command.Name(),
                TypedBy(connection));
  }
}

// Runs the line as a command when it is one; nothing when it is not. A command that reaches a
// disk, a database or a backend is handed on to the worker pool, and the connection reads on once
// it is done.
std::optional<rivo::HandlerOutcome> RunIfCommand(rivo::DualConnection& connection, const ChatArea& area,
                                                 std::string_view text) {
  const CommandService& commands = *area.commands;
  const std::vector<std::string> tokens = TokenizeCommandLine(text);
  if (tokens.empty() || tokens.front().empty() || tokens.front().front() != '/') return std::nullopt;

  const std::string name = tokens.front().substr(1);
  auto command = commands.FindCommand(name);
  if (!command) {
    ChatService::SendChatMessage(connection, 0, fmt::format("Unknown command: /{}", name));
    return rivo::HandlerResult::Handled;
  }
  CommandArguments arguments(text, 1);
  if (command->RunsOn() == rivo::RunsOn::WorkerPool) {
    return rivo::HandlerOutcome::ContinueOnWorkerPool([command = std::move(command),
                                                       arguments = std::move(arguments),
                                                       logger = area.logger](rivo::DualConnection& on) {
      RunCommand(on, *command, arguments, *logger);
      return rivo::HandlerResult::Handled;
    });
  }
  RunCommand(connection, *command, arguments, *area.logger);
  return rivo::HandlerResult::Handled;
}

bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

}  // namespace

rivo::HandlerOutcome HandleChatMessage(rivo::DualConnection& connection,
                                       const Packet<packets::chat::ChatMessage>& packet,
                                       const ChatArea& area) {
  const std::string& text = packet.body.message;
  const auto player = connection.GetComponent<components::SignedPlayer>();

  // A muted player's commands run as anyone's.
  if (auto outcome = RunIfCommand(connection, area, text)) return std::move(*outcome);

  const bool blank = IsBlank(text);
  // The records' end times are not looked at: the mute lasts until the component is replaced.
  if (const auto mute = connection.FindComponent<components::ChatMuteStateComponent>();
      mute && !mute->mutes.empty()) {
    ChatService::SendChatMessage(
        connection, 0,
        fmt::format("! You are currently muted! Latest mute reason: '{}'", mute->mutes.back().reason));
    return rivo::HandlerResult::Handled;
  }
  if (blank) return rivo::HandlerResult::Handled;
  if (!area.chat->AdmitRelay(connection, text)) return rivo::HandlerResult::Handled;

  area.telemetry->NotifyChatMessageSent(connection, text);
  area.logger->info("[{}@{}] {}", player->Name(), player->Uid(), text);
  area.chat->RelayToAll(player->Uid(), player->Uid(), text);
  return rivo::HandlerResult::Handled;
}

void RegisterChatHandlers(rivo::HandlerSystem& handlers, const ChatArea& area) {
  handlers.Register<packets::chat::ChatMessage, &HandleChatMessage>(rivo::kSignedInOnStrand, area);
  // Any connection: an answer is checked against the dialog's owner, which only a signed-in player
  // can be. The worker pool: the callbacks call the career backend and SQLite.
  handlers.Register<packets::ui::DialogResponse, &HandleDialogResponse>(rivo::kAnyOnWorkerPool, area.dialogs);
}

}  // namespace vek::server
