// Every command of the whole server, with the career on and time sync running, as registered: who
// may run it, where it runs, and what a regular player who may not run it is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "career/CareerCommandSteps.h"
#include "chat/CommandService.h"
#include "support/TempFolder.h"
#include "wire/Vyjson.h"
#include "world/TimeCyclePack.h"

namespace vek::test {
namespace {
namespace command_rights_test {

using rivo::RunsOn;
using server::CommandRight;

// The refusal most administrator commands share; the ban-list, time and broadcast commands carry
// their own wording in the table below.
constexpr const char* kNoPermission = " ! You don't have permission to perform this action.";

// One row per command the server must register; the refusal test reads line and refusal only from
// Administrators rows, so the Everyone rows leave both empty.
struct ExpectedCommand {
  std::string name;
  CommandRight right;
  RunsOn runs_on;
  std::string line;     // a line that parses, typed by a regular player
  std::string refusal;  // what that player is told; empty for everyone's commands
};

// Built once on first call and shared by reference by every test here. Its names must match the
// registered names exactly, in any order, so a command added to the server without a row here, or
// a row for a command the server lacks, fails the first test.
const std::vector<ExpectedCommand>& ServerCommands() {
  static const std::vector<ExpectedCommand> commands = {
      {"msg", CommandRight::Everyone, RunsOn::Strand, "", ""},
      {"broadcast", CommandRight::Administrators, RunsOn::Strand, "/broadcast hello",
       "You do not have permission to broadcast chat messages"},
      {"settime", CommandRight::Administrators, RunsOn::Strand, "/settime 10",
       " ! You don't have permission to change time. Please log into RCON and try again."},
      {"tclist", CommandRight::Administrators, RunsOn::Strand, "/tclist",
       " ! You don't have permission to list timecycles. Please log into RCON and try again."},
      {"tcset", CommandRight::Administrators, RunsOn::Strand, "/tcset day",
       " ! You don't have permission to switch timecycles. Please log into RCON and try again."},
      {"allbans", CommandRight::Administrators, RunsOn::WorkerPool, "/allbans",
       " ! You don't have permission to see the ban list. Please log into RCON and try again."},
      {"banlist", CommandRight::Administrators, RunsOn::WorkerPool, "/banlist",
       " ! You don't have permission to see the ban list. Please log into RCON and try again."},
      {"kick", CommandRight::Administrators, RunsOn::Strand, "/kick player x", kNoPermission},
      {"ban", CommandRight::Administrators, RunsOn::WorkerPool, "/ban player x", kNoPermission},
      {"unban", CommandRight::Administrators, RunsOn::WorkerPool, "/unban player", kNoPermission},
      {"alts", CommandRight::Administrators, RunsOn::WorkerPool, "/alts player", kNoPermission},
      {"mute", CommandRight::Administrators, RunsOn::WorkerPool, "/mute player x", kNoPermission},
      {"unmute", CommandRight::Administrators, RunsOn::WorkerPool, "/unmute player", kNoPermission},
      {"tp", CommandRight::Administrators, RunsOn::Strand, "/tp player", kNoPermission},
      {"tpall", CommandRight::Administrators, RunsOn::Strand, "/tpall player", kNoPermission},
      {"components", CommandRight::Administrators, RunsOn::Strand, "/components player", kNoPermission},
      {"info", CommandRight::Administrators, RunsOn::Strand, "/info player", kNoPermission},
      {"respawn", CommandRight::Administrators, RunsOn::Strand, "/respawn player car", kNoPermission},
      {"update-tuning", CommandRight::Administrators, RunsOn::Strand, "/update-tuning player handling set 1",
       kNoPermission},
      {"reload-roles", CommandRight::Administrators, RunsOn::Strand, "/reload-roles player", kNoPermission},
      {"reload-resources", CommandRight::Administrators, RunsOn::Strand, "/reload-resources", kNoPermission},
      {"reload-attrib-fingerprints", CommandRight::Administrators, RunsOn::Strand,
       "/reload-attrib-fingerprints", kNoPermission},
      {"reload-restrictions", CommandRight::Administrators, RunsOn::Strand, "/reload-restrictions",
       kNoPermission},
      {"reload-races", CommandRight::Administrators, RunsOn::Strand, "/reload-races", kNoPermission},
      {"shop", CommandRight::Everyone, RunsOn::Strand, "", ""},
      {"award", CommandRight::Administrators, RunsOn::Strand, "/award player 5", kNoPermission},
      {"pay", CommandRight::Everyone, RunsOn::Strand, "", ""},
      {"set-player-bin", CommandRight::Administrators, RunsOn::Strand, "/set-player-bin player 3",
       kNoPermission},
      {"bl", CommandRight::Everyone, RunsOn::Strand, "", ""},
      {"role", CommandRight::Everyone, RunsOn::Strand, "", ""},
  };
  return commands;
}

// The whole server with every command: the career on, and time sync running on a pack of one
// cycle.
class CommandRights : public ::testing::Test {
 protected:
  // The lambda reads packs_, which already exists when it runs because members are constructed in
  // declaration order and packs_ is declared before server_. It writes a one-cycle pack into that
  // folder, points the lighting config at it so time sync has a cycle to start on, and adds the
  // one regular player the tests join as.
  CommandRights()
      : server_([this](server::CoreServerConfig& config, FakeCareerBackend& fake) {
          const std::string pack = (packs_.path() / "day.json").string();
          // One cycle named day with a single default keyframe; startupCycle below names this same
          // cycle.
          server::TimeCyclePack day{"", {server::TimeCycleRecord{"day", {server::LightingKeyframe{}}}}};
          // The temporary stream is destroyed at the end of this statement, so the file is flushed
          // and closed before the config refers to it.
          std::ofstream(pack) << vyjson::to_json(day).dump();
          config.lighting.cyclePackFilenames = {pack};
          config.lighting.startupCycle = "day";
          fake.Update([](FakeCareerStore& store) { AddCommandPlayer(store, "player"); });
        }) {}

  // The chat lines a command line is answered with: those before the answer of a marker command
  // typed after it.
  static std::vector<std::string> Answer(const CommandPlayer& player, const std::string& line) {
    // The answer to a /msg for a name no player has. The player's chat lines arrive in order, so
    // every line before it answers the command line. A command that answers nothing gives an empty
    // list.
    const std::string marker_answer = "Error: player 'nobody-at-all' not found";
    player.Type(line);
    player.Type("/msg nobody-at-all hello");
    std::vector<std::string> lines;
    // Collects every line up to the marker, so an answer of two lines, or of none, fails an
    // expected single line instead of passing unseen.
    for (std::string text = AwaitLine(player, ""); text != marker_answer; text = AwaitLine(player, "")) {
      lines.push_back(text);
    }
    return lines;
  }

  TempFolder packs_;
  CareerServer server_;
};

// Comparing sorted name lists shows a missing, extra or duplicated registration as a difference.
// Then each row's right and place of running are checked, and the refusal only for administrator
// commands, since only their rows carry one.
TEST_F(CommandRights, EveryCommandIsRegisteredWithWhoMayRunItAndWhereItRuns) {
  std::vector<std::string> registered;
  for (const auto& command : server_.Services().commands->AllCommands())
    registered.push_back(command->Name());
  std::vector<std::string> expected;
  for (const ExpectedCommand& command : ServerCommands()) expected.push_back(command.name);
  std::sort(registered.begin(), registered.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(registered, expected);

  for (const ExpectedCommand& expected_command : ServerCommands()) {
    SCOPED_TRACE(expected_command.name);
    const auto command = server_.Services().commands->FindCommand(expected_command.name);
    // ASSERT returns from the whole test body, so an unregistered name stops the remaining rows
    // from being checked.
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->Rights().right, expected_command.right);
    EXPECT_EQ(command->RunsOn(), expected_command.runs_on);
    if (expected_command.right == CommandRight::Administrators) {
      EXPECT_EQ(command->Rights().refusal, expected_command.refusal);
    }
  }
}

// Each line parses, so what comes back is the rights refusal alone, as exactly one chat line; for
// example /tp player gets kNoPermission, while /settime 10 gets its own RCON message.
TEST_F(CommandRights, ARegularPlayerIsRefusedEachAdministratorCommand) {
  const CommandPlayer player = JoinAs(server_, "player");
  for (const ExpectedCommand& command : ServerCommands()) {
    if (command.right != CommandRight::Administrators) continue;
    EXPECT_EQ(Answer(player, command.line), std::vector<std::string>{command.refusal}) << command.line;
  }
}

// A line that fails to parse is answered with the parse error, not the refusal, though the player
// lacks the right: /set-player-bin player 16 is refused for a bin outside 1 to 15.
TEST_F(CommandRights, ARegularPlayersBadLineIsToldAsABadLineBeforeTheRights) {
  const CommandPlayer player = JoinAs(server_, "player");
  const std::string bad_number = "bad lexical cast: source type value could not be interpreted as target";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/kick", "Error parsing command /kick: Missing argument [username]."},
      {"/settime x", "Invalid argument [hours]: " + bad_number + "."},
      {"/award player ten", "Invalid argument [amount]: " + bad_number + "."},
      {"/set-player-bin player 16", "Invalid argument [bin]: the bin must be a number from 1 to 15."},
  };
  for (const auto& [line, answer] : cases) {
    EXPECT_EQ(Answer(player, line), std::vector<std::string>{answer}) << line;
  }
}

}  // namespace command_rights_test
}  // namespace
}  // namespace vek::test
