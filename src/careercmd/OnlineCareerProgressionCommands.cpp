// The progression handlers of OnlineCareerCommandModule: bl and set-player-bin.
#include <fmt/format.h>
#include <spdlog/logger.h>

#include "career/OnlineCareerService.h"
#include "career/ProgressionDocument.h"
#include "careercmd/CareerStep.h"
#include "careercmd/OnlineCareerCommandModule.h"
#include "chat/ChatService.h"
#include "chat/DialogService.h"
#include "core/PlayerService.h"
#include "core/components/SignedName.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

using career::ServiceResponse;

// A document that cannot be read is told the way the chat path tells a command's exception.
void ReplyException(rivo::DualConnection& to, std::string_view what) {
  // Uses the same wording as a command that threw, so a progression document that cannot be read
  // looks to the player like any other failed command.
  ChatService::Reply(to, fmt::format("Caught exception while executing this command: '{}'.", what));
}

// When current_bin is above max_bin, the next objective is the level one below the current one;
// for example, current_bin 5 and max_bin 1 give "Blacklist #4". Any other value gets the closing
// text instead. The widening cast keeps that subtraction in 64 bits.
std::string BlacklistText(const CareerProgressionExtendedData& p) {
  const std::string objective =
      p.current_bin > p.max_bin
          ? fmt::format("  NEXT OBJECTIVE: Blacklist #{}\n    Races Won: {}/{}\n    Races Played: {}/{}",
                        static_cast<std::int64_t>(p.current_bin) - 1, p.current_bin_races_won,
                        p.next_bin_wins_goal, p.current_bin_races_played, p.next_bin_plays_goal)
          : std::string(
                "  There are no more Blacklist Levels to progress to.\n  You are officially the Hexwarden. Have fun.");
  return fmt::format(
      " - You are currently at Blacklist #{} -\n\n    Total Races Won: {}\n    Total Races Played: {}\n\n{}",
      p.current_bin, p.total_races_won, p.total_races_played, objective);
}

// The outcome of a level change, as far as it got.
struct BinChange {
  // Only when read is true is written meaningful. When it is false, exactly one of read_failure
  // and parse_failure holds the reason.
  bool read = false;          // the document was read and understood
  std::string read_failure;   // the backend's refusal of the read
  std::string parse_failure;  // the stored text is no progression document
  // Starts as a failure with an empty message and stays that way until a write result or a caught
  // exception replaces it.
  ServiceResponse<career::PlayerDataRecord> written{career::ServiceErrorType::InternalError, ""};
};

}  // namespace

void ShowBlacklistInfo(rivo::DualConnection& player, OnlineCareerService& career,
                       std::shared_ptr<spdlog::logger> logger, std::shared_ptr<DialogService> dialogs) {
  const std::string name = SignedName(player);
  // The first lambda does the read with the career API. The second gets that response together
  // with the connection and replies on it.
  RunCareerStep<career::PlayerDataRecord>(
      career, std::move(logger), name, player.weak_from_this(),
      [name](career::ICareerService& api) {
        return api.GetPlayerData(name, std::string(career::kProgressionDataKey));
      },
      [dialogs = std::move(dialogs)](rivo::DualConnection& on,
                                     const ServiceResponse<career::PlayerDataRecord>& data) {
        if (data.failed)
          return ChatService::Reply(on, fmt::format(" ! Failed to load Blacklist data: {}", MessageOf(data)));
        CareerProgressionExtendedData progression;
        try {
          // A stored text that is not a progression document throws here. It is answered as a
          // command exception, not as a load failure.
          progression = career::ReadProgressionDocument(data.data->data);
        } catch (const std::exception& e) {
          return ReplyException(on, e.what());
        }
        dialogs->ShowMessageDialog(on, "Blacklist Info", BlacklistText(progression), {"Close"});
      });
}

void OnlineCareerCommandModule::HandleBlacklistInfo(rivo::DualConnection& from) {
  ShowBlacklistInfo(from, *career_, logger_, dialogs_);
}

void OnlineCareerCommandModule::HandleSetPlayerBin(rivo::DualConnection& from, const Text& username,
                                                   const std::uint32_t& bin) {
  // The target may be offline. In that case the name is used exactly as typed. An online target is
  // keyed by its signed name.
  const auto target = players_->FindPlayerByName(username);
  const std::string admin = SignedName(from);
  const std::string name = target ? SignedName(*target) : username;
  const std::string key(career::kProgressionDataKey);

  // The read, the change and the write run as one task in the target's career queue. Both
  // connections are captured as weak pointers, so the task does not keep either one alive.
  career_->RunTask(name, [career = career_, logger = logger_, admin, name, username, bin, key,
                          caller = from.weak_from_this(),
                          target = std::weak_ptr<rivo::DualConnection>(target)] {
    BinChange change;
    try {
      const auto stored = career->Api().GetPlayerData(name, key);
      if (stored.failed) {
        change.read_failure = MessageOf(stored);
      } else {
        CareerProgressionExtendedData progression = career::ReadProgressionDocument(stored.data->data);
        change.read = true;
        // Only the level changes: the counters and goals stay as they were.
        progression.current_bin = static_cast<std::int32_t>(bin);
        change.written =
            career->Api().SetPlayerData(name, key, career::WriteProgressionDocument(progression));
      }
    } catch (const std::exception& e) {
      // If read is still false, the throw came from the read or the parse and is reported as an
      // exception reply. Otherwise it came from the write or from writing the document, and it
      // becomes a failed write carrying that message.
      if (!change.read)
        change.parse_failure = e.what();
      else
        change.written = {career::ServiceErrorType::InternalError, e.what()};
    }
    // Nothing was written, so nothing is logged and the profile is not refreshed. Only the caller
    // hears why.
    if (!change.read) {
      ContinueCommand(logger, caller, [change](rivo::DualConnection& on) {
        if (!change.parse_failure.empty()) return ReplyException(on, change.parse_failure);
        ChatService::Reply(on, fmt::format(" ! Failed to get player bin data: {}", change.read_failure));
      });
      return;
    }
    // Every attempted write is logged under the administrator's signed name, whether it succeeded
    // or failed.
    if (change.written.failed) {
      logger->error("Administrator '{}' attempted to set race_bin to {} for player '{}' - request failed: {}",
                    admin, bin, name, MessageOf(change.written));
    } else {
      logger->info("Administrator '{}' set race_bin to {} for player '{}'", admin, bin, name);
    }
    // The reply names the target as the administrator typed it, not by the signed name used as the
    // key.
    ContinueCommand(logger, caller, [written = change.written, username, bin](rivo::DualConnection& on) {
      if (written.failed)
        return ChatService::Reply(on,
                                  fmt::format(" ! Failed to update player bin data: {}", MessageOf(written)));
      ChatService::Reply(on, fmt::format(" ! Sucessfully changed race_bin of '{}' to {}", username, bin));
    });
    // Runs after every write attempt, including a failed one.
    RefreshProfile(*career, logger, name, target);
  });
}

}  // namespace vek::server
