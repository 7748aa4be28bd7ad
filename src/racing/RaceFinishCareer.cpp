/*
 * Starts the online career steps that follow a race finish: a money award and a race count, both
 * sent asynchronously. Each step is registered with the career's settling tracker before it is
 * sent and ended when its answer arrives, so a shutdown can name the steps still pending. Answers
 * arrive on career threads and are passed to the player's connection strand through a weak
 * pointer. There the profile is sent and a level-up or finish dialog is shown. A failed award
 * disconnects the player; a failed count is only logged.
 */
#include "racing/RaceFinishCareer.h"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include <memory>
#include <utility>

#include "career/CareerMoney.h"
#include "career/OnlineCareerService.h"
#include "career/SendProfileDetails.h"
#include "career/SettlingWork.h"
#include "chat/DialogService.h"
#include "core/PlayerService.h"
#include "wire/rivo/ConnectionContinuation.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

using career::ServiceResponse;
using packets::career::ProfileDetails;

template <class T>
std::string_view ErrorName(const ServiceResponse<T>& response) {
  // Empty when the response carries no error kind, so the log line still formats.
  return response.error ? career::ServiceErrorTypeName(*response.error) : std::string_view{};
}

// What the player works towards next; the last level has nothing left to reach.
std::string LevelUpObjective(const CareerProgressionExtendedData& p) {
  // Levels count down: the next one shown is current_bin - 1, and once current_bin is at or below
  // max_bin there is none left. Example: current_bin 5 and max_bin 1 name Blacklist #4 as the next
  // level.
  if (p.current_bin <= p.max_bin) {
    return "There are no more Blacklist Levels to progress to.\nYou are officially the Hexwarden now. Have fun.";
  }
  return fmt::format(
      "NEXT OBJECTIVE: Blacklist #{}\n  Win {} and/or play {} more races to get to Blacklist #{}\n  and unlock new vehicles, new customization and more.",
      p.current_bin - 1, p.next_bin_wins_goal, p.next_bin_plays_goal, p.current_bin - 1);
}

std::string CurrentObjective(const CareerProgressionExtendedData& p) {
  // The same last-level test as LevelUpObjective; below it the counts of the current bin are shown
  // against its goals.
  if (p.current_bin <= p.max_bin) {
    return "There are no more Blacklist Levels to progress to.\nYou are officially the Hexwarden. Have fun.";
  }
  return fmt::format("CURRENT OBJECTIVE: Blacklist #{}\n  Races Won: {}/{}\n  Races Played: {}/{}\n",
                     p.current_bin - 1, p.current_bin_races_won, p.next_bin_wins_goal,
                     p.current_bin_races_played, p.next_bin_plays_goal);
}

// What the log names a finish's career steps by.
struct FinishNamed {
  std::string player;
  std::string race;
  std::int32_t reward = 0;
};

// A finish's career step (its reward, its count) until it is settled or its failure is logged,
// named by the two lines made when it is promised.
class FinishStepInFlight final : public career::IUnsettledWork {
 public:
  FinishStepInFlight(std::string in_flight, std::string left_undone)
      : in_flight_(std::move(in_flight)), left_undone_(std::move(left_undone)) {}
  // A step still pending at the stop's signal is logged as a warning; a step the stop leaves
  // undone is logged as an error.
  void NameInFlight(spdlog::logger& logger) const override { logger.warn("{}", in_flight_); }
  void NameLeftUndone(spdlog::logger& logger) const override { logger.error("{}", left_undone_); }

 private:
  const std::string in_flight_;
  const std::string left_undone_;
};

// Both lines are formatted now, when the step is promised, so the shutdown path needs only the
// stored strings.
std::shared_ptr<career::IUnsettledWork> RewardInFlight(const FinishNamed& named) {
  return std::make_shared<FinishStepInFlight>(
      fmt::format("Race reward in flight at shutdown: player '{}', reward ${} for race '{}'", named.player,
                  named.reward, named.race),
      fmt::format(
          "Race reward not paid: the server stopped before it was settled - player '{}', reward ${} for race '{}'",
          named.player, named.reward, named.race));
}

std::shared_ptr<career::IUnsettledWork> CountInFlight(const FinishNamed& named) {
  return std::make_shared<FinishStepInFlight>(
      fmt::format("Race count in flight at shutdown: player '{}', race '{}' (reward ${})", named.player,
                  named.race, named.reward),
      fmt::format(
          "Race not counted: the server stopped before it was settled - player '{}', race '{}' (reward ${})",
          named.player, named.race, named.reward));
}

void OnAwardAnswered(PlayerService& players, rivo::DualConnection& connection,
                     const ServiceResponse<ProfileDetails>& response) {
  // On success the returned profile goes to the client. On failure the player is disconnected,
  // with the error kind and message as the reason.
  if (!response.failed) return career::SendProfileDetails(connection, *response.data);
  players.DisconnectPlayer(connection,
                           fmt::format("AwardPlayerMoneyAsync failed: {} ({})", ErrorName(response),
                                       response.message.value_or("")),
                           "");
}

void OnRaceCounted(DialogService& dialogs, rivo::DualConnection& connection,
                   const career::RaceCompletion& completion, std::int64_t place) {
  career::SendProfileDetails(connection, completion.profile);
  const auto& progression = completion.progression;
  // A played count below 1 in the current bin means the player has just entered a new bin, so the
  // level-up dialog takes the place of the finish dialog.
  if (progression.current_bin_races_played < 1) {
    dialogs.ShowMessageDialog(
        connection, "Level Up!",
        fmt::format("*** You are now at Blacklist #{}! ***\n\n{}\n\nThanks for playing VEK!",
                    progression.current_bin, LevelUpObjective(progression)),
        {"OK"});
    return;
  }
  dialogs.ShowMessageDialog(connection, "Race Finished",
                            fmt::format("*** Place: {} ***\n\n{}\n", place, CurrentObjective(progression)),
                            {"OK"});
}

}  // namespace

std::string StartFinishCareer(const RaceArea& area, const std::shared_ptr<spdlog::logger>& logger,
                              rivo::DualConnection& connection, const std::string& username,
                              std::string_view race_id, std::int64_t place, std::int32_t reward,
                              std::size_t lobby_players, std::string_view extra_text) {
  const auto& career = area.career;
  // Career off or a reward below 1 starts nothing and returns extra_text alone. area.career is
  // used without a null check because RegisterRaceGamemodes refuses an area without it.
  if (!career->IsEnabled() || reward < 1) return std::string(extra_text);

  const FinishNamed named{username, std::string(race_id), reward};
  // The answers arrive on career threads after the race has moved on; they reach the player only
  // while its connection is still open, so a failure is logged before, whether it is open or not.
  const std::weak_ptr<rivo::DualConnection> weak = connection.weak_from_this();
  const auto& settling = career->Settling();
  // Begin runs before the asynchronous call, so a shutdown that comes before the answer still
  // finds the step; the same ticket is handed to the call.
  const auto reward_ticket = settling->Begin(RewardInFlight(named));
  career->AwardPlayerMoneyAsync(
      username, career::ClampToCareerMoney(reward),
      [players = area.players, logger, weak, named, settling,
       reward_ticket](const ServiceResponse<ProfileDetails>& response) {
        // End runs first, before any branch, so the step counts as settled whether the answer
        // failed or the connection is gone.
        settling->End(reward_ticket);
        if (response.failed) {
          logger->error(
              "[CheckpointRaceGamemode::OnPlayerFinishRace] AwardPlayerMoneyAsync failed: {} ({}) - player '{}', reward ${} for race '{}'",
              ErrorName(response), response.message.value_or(""), named.player, named.reward, named.race);
        }
        // Runs on failure too, so that OnAwardAnswered can disconnect the player on the
        // connection's strand.
        rivo::ContinueOnStrand(
            weak, [players, response](rivo::DualConnection& c) { OnAwardAnswered(*players, c, response); });
      },
      reward_ticket);
  // A win needs first place and at least one other player in the lobby. Example: place 1 in a
  // lobby of 1 gives won false, so the race counts as played only.
  const bool won = place == 1 && lobby_players > 1;
  const auto count_ticket = settling->Begin(CountInFlight(named));
  career->NotifyPlayerCompletedRaceAsync(
      username, won,
      [weak, place, logger, named, settling, count_ticket,
       dialogs = area.dialogs](const ServiceResponse<career::RaceCompletion>& response) {
        settling->End(count_ticket);
        // The count stays as stored; the player gets neither profile nor dialog for this race.
        if (response.failed) {
          logger->error(
              "[CheckpointRaceGamemode::OnPlayerFinishRace] NotifyPlayerCompletedRaceAsync failed: {} ({}) - player '{}', race '{}' not counted",
              ErrorName(response), response.message.value_or(""), named.player, named.race);
          return;
        }
        // The completion is captured by value, so the strand task owns its own copy of the profile
        // and progression.
        rivo::ContinueOnStrand(weak, [dialogs, completion = *response.data, place](rivo::DualConnection& c) {
          OnRaceCounted(*dialogs, c, completion, place);
        });
      },
      count_ticket);
  // The text announces the reward before either step is answered. Example: reward 1500 and
  // extra_text "x" give "Reward: $1500 x".
  return fmt::format("Reward: ${} {}", reward, extra_text);
}

}  // namespace vek::server
