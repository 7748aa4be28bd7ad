/*
 * Registers the career chat commands and turns each one into dialogs or backend work. Commands
 * builds the table, and every row runs its handler only when CareerGuard finds the career service
 * enabled. The shop, role and pay handlers each create a new dialog state object in a shared_ptr
 * and start it, and that object lives on only through the callbacks it registers. The award
 * handler runs the backend call itself in the target's career queue, then refreshes and notifies
 * the target if they are online.
 */
#include "careercmd/OnlineCareerCommandModule.h"

#include <utility>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "career/OnlineCareerService.h"
#include "career/SendProfileDetails.h"
#include "careercmd/CareerCommandArguments.h"
#include "careercmd/CareerItemShopDialogState.h"
#include "careercmd/CareerRoleSwitcherDialogState.h"
#include "careercmd/CareerStep.h"
#include "careercmd/CareerUserPaymentDialogState.h"
#include "chat/ChatService.h"
#include "core/PlayerService.h"
#include "core/components/SignedName.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

using Text = OnlineCareerCommandModule::Text;
using career::CareerMoney;

// The name a command acts on: the online player's own name when one matches the typed name in
// any letter case (the one who is notified is the one whose career changes), else as typed.
std::string CareerName(const std::shared_ptr<rivo::DualConnection>& online, const std::string& typed) {
  // For example, typed "alice" with an online player signed in as "Alice" gives "Alice". With
  // nobody online, the typed text is used unchanged.
  return online ? SignedName(*online) : typed;
}

}  // namespace

OnlineCareerCommandModule::OnlineCareerCommandModule(
    std::shared_ptr<spdlog::logger> logger, std::shared_ptr<ChatService> chat,
    std::shared_ptr<DialogService> dialogs, std::shared_ptr<OnlineCareerService> career,
    std::shared_ptr<PlayerService> players, std::shared_ptr<IdentityService> identities,
    std::string coin_page, std::shared_ptr<PaymentsInFlight> payments)
    : logger_(std::move(logger)),
      chat_(std::move(chat)),
      dialogs_(std::move(dialogs)),
      career_(std::move(career)),
      players_(std::move(players)),
      identities_(std::move(identities)),
      coin_page_(std::move(coin_page)),
      payments_(std::move(payments)) {}

// When the service is disabled, a chat line is the only answer and no handler runs.
bool OnlineCareerCommandModule::CareerGuard(rivo::DualConnection& from) const {
  if (career_->IsEnabled()) return true;
  ChatService::Reply(from, " ! This server does not support Career commands.");
  return false;
}

// The amount and bin are read strictly with the other arguments, before the rights and the career
// guard: a bad line is told as a bad line to anyone. On the strand: each command only checks its
// line and queues its backend calls in the player's career queue. The module outlives the command
// service's use of the rows (the server owns both).
CommandTable OnlineCareerCommandModule::Commands() {
  // Every row runs on the caller's strand; the handlers do not block, because their backend work
  // is queued.
  constexpr rivo::RunsOn kStrand = rivo::RunsOn::Strand;
  return {
      CommandRow<>("shop", kEveryone, kStrand, {},
                   [this](rivo::DualConnection& from) {
                     if (CareerGuard(from)) HandleShop(from);
                   }),
      CommandRow<Text, CareerMoney>(
          "award", kAdministrators, kStrand,
          {{"username", "The target username"}, {"amount", "The amount to award", &ParseMoneyToken}},
          [this](rivo::DualConnection& from, const Text& username, const CareerMoney& amount) {
            if (CareerGuard(from)) HandleAward(from, username, amount);
          }),
      CommandRow<Text, CareerMoney>(
          "pay", kEveryone, kStrand,
          {{"username", "The target username"}, {"amount", "The amount to pay", &ParseMoneyToken}},
          [this](rivo::DualConnection& from, const Text& username, const CareerMoney& amount) {
            if (CareerGuard(from)) HandlePay(from, username, amount);
          }),
      CommandRow<Text, std::uint32_t>(
          "set-player-bin", kAdministrators, kStrand,
          {{"username", "The target username"}, {"bin", "The bin to set the player to", &ParseBinToken}},
          [this](rivo::DualConnection& from, const Text& username, const std::uint32_t& bin) {
            if (CareerGuard(from)) HandleSetPlayerBin(from, username, bin);
          }),
      CommandRow<>("bl", kEveryone, kStrand, {},
                   [this](rivo::DualConnection& from) {
                     if (CareerGuard(from)) HandleBlacklistInfo(from);
                   }),
      CommandRow<Text>("role", kEveryone, kStrand, {{"role", "The role to equip", ""}},
                       [this](rivo::DualConnection& from, const Text& role) {
                         if (CareerGuard(from)) HandleRole(from, role);
                       }),
  };
}

void OpenItemShop(rivo::DualConnection& player, std::shared_ptr<DialogService> dialogs,
                  std::shared_ptr<OnlineCareerService> career, std::shared_ptr<spdlog::logger> logger,
                  std::string coin_page) {
  // make_shared is needed because the dialog state calls shared_from_this in its callbacks.
  std::make_shared<CareerItemShopDialogState>(std::move(dialogs), std::move(career), std::move(logger),
                                              std::move(coin_page))
      ->Open(player);
}

void OnlineCareerCommandModule::HandleShop(rivo::DualConnection& from) {
  OpenItemShop(from, dialogs_, career_, logger_, coin_page_);
}

void OnlineCareerCommandModule::HandleRole(rivo::DualConnection& from, const Text& role) {
  // The temporary shared_ptr is released when this returns; the switcher survives only through the
  // callbacks Open registers.
  std::make_shared<CareerRoleSwitcherDialogState>(dialogs_, career_, logger_)->Open(from, role);
}

void OnlineCareerCommandModule::HandlePay(rivo::DualConnection& from, const Text& username,
                                          const CareerMoney& amount) {
  // A new state is made for every /pay, so each payment gets its own receipt code and in-flight
  // ticket.
  std::make_shared<CareerUserPaymentDialogState>(dialogs_, career_, players_, identities_, logger_, username,
                                                 amount, payments_)
      ->Start(from);
}

void OnlineCareerCommandModule::HandleAward(rivo::DualConnection& from, const Text& username,
                                            const CareerMoney& amount) {
  // target is null when no such player is online. The award then uses the typed name, and the weak
  // pointer below is empty, so the player is never notified.
  const auto target = players_->FindPlayerByName(username);
  const std::string admin = SignedName(from);
  const std::string name = CareerName(target, username);
  // This reply is sent before the backend call and shows the name as typed, so it says nothing
  // about whether the award succeeded.
  ChatService::Reply(from,
                     fmt::format(" ! Awarding ${} to '{}'. Your action has been logged.", amount, username));

  // The award and the refresh are told apart: an award that went through must not read as failed,
  // or an administrator would give it again.
  career_->RunTask(name, [career = career_, logger = logger_, admin, name, amount,
                          target = std::weak_ptr<rivo::DualConnection>(target)] {
    // An exception from the backend becomes an InternalError response, so it is logged like any
    // other failure.
    const auto awarded = [&]() -> career::ServiceResponse<career::PlayerCoreProfileData> {
      try {
        return career->Api().AwardPlayerMoney(name, amount);
      } catch (const std::exception& e) {
        return {career::ServiceErrorType::InternalError, e.what()};
      }
    }();
    if (IsOutcomeUnknown(awarded)) {
      // Never told as failed: giving it again could pay twice.
      logger->error("Administrator '{}' award of ${} to player '{}' has an unknown outcome: {}", admin,
                    amount, name, MessageOf(awarded));
      return;
    }
    // A definite failure is only logged; the administrator gets no chat message about it.
    if (awarded.failed) {
      logger->error("Administrator '{}' attempted to award ${} to player '{}' - request failed: {}", admin,
                    amount, name, MessageOf(awarded));
      return;
    }
    // The profile is refreshed only after a definite success.
    career->RequestOnlineProfileDetailsAsync(name, [logger, admin, name, amount,
                                                    target](const career::ServiceResponse<
                                                            packets::career::ProfileDetails>& profile) {
      if (profile.failed) {
        logger->error(
            "Administrator '{}' awarded ${} to player '{}', but the player's profile could not be refreshed: {}",
            admin, amount, name, MessageOf(profile));
        return;
      }
      // Skipped when the target is offline or has left. The success is logged below either way.
      ContinueCommand(logger, target, [details = *profile.data, admin, amount](rivo::DualConnection& on) {
        career::SendProfileDetails(on, details);
        ChatService::Reply(on, fmt::format(" ! You were awarded ${} by '{}'!", amount, admin));
      });
      logger->info("Administrator '{}' awarded ${} to player '{}'", admin, amount, name);
    });
  });
}

}  // namespace vek::server
