/*
 * Carries out one payment between players as a chain of steps that share the fields of one object,
 * kept alive by shared_from_this captures. Start checks the amount and the payer's own names,
 * resolves the typed target through the backend profile, and asks the payer to confirm.
 * ExecuteTransfer, in the payer's career queue, checks the payee again against the payer's names
 * and alternate accounts and then takes the money. A take that succeeds queues AwardPayee in the
 * payee's queue, and an award that is refused queues ReturnToPayer in the payer's queue. The
 * in_flight_ ticket is opened before the take and closed at most once through Settled, which the
 * destructor also calls.
 */
#include "careercmd/CareerUserPaymentDialogState.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "career/OnlineCareerService.h"
#include "career/SendProfileDetails.h"
#include "careercmd/CareerStep.h"
#include "chat/DialogService.h"
#include "core/AsciiCase.h"
#include "core/IdentitySet.h"
#include "core/PlayerService.h"
#include "core/components/PlayerIdentityComponent.h"
#include "core/components/SignedName.h"
#include "login/IdentityService.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

using career::ServiceResponse;

constexpr std::string_view kRefusedTitle = "Payment Failed";
constexpr std::string_view kFailedTitle = "Payment failed";

// The comparison ignores ASCII letter case, so "Bob" and "bob" count as the same name. An empty
// set of names never matches.
bool IsOwnName(const IdentitySet& identity, std::string_view name) {
  return std::any_of(identity.usernames.begin(), identity.usernames.end(),
                     [&](const std::string& own) { return SameIgnoringAsciiCase(own, name); });
}

// Turns an exception from a backend call into a failed InternalError response. The callers can
// then handle it like any other failure.
template <class T>
ServiceResponse<T> Guarded(const std::function<ServiceResponse<T>()>& call) {
  try {
    return call();
  } catch (const std::exception& e) {
    return {career::ServiceErrorType::InternalError, e.what()};
  }
}

}  // namespace

// The code is the product of one random_device draw and the steady clock's nanosecond count,
// wrapping modulo 2^64. For example, a draw of 3 and 5 ticks gives 15.
std::int64_t MakeReceiptCode() {
  const auto ticks = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                    std::chrono::steady_clock::now().time_since_epoch())
                                                    .count());
  std::random_device random;
  const std::uint64_t draw = random();
  // Wraps as unsigned; read back as signed, so it may be negative.
  return static_cast<std::int64_t>(draw * ticks);
}

CareerUserPaymentDialogState::CareerUserPaymentDialogState(std::shared_ptr<DialogService> dialogs,
                                                           std::shared_ptr<OnlineCareerService> career,
                                                           std::shared_ptr<PlayerService> players,
                                                           std::shared_ptr<IdentityService> identities,
                                                           std::shared_ptr<spdlog::logger> logger,
                                                           std::string target, career::CareerMoney amount,
                                                           std::shared_ptr<PaymentsInFlight> in_flight)
    : dialogs_(std::move(dialogs)),
      career_(std::move(career)),
      players_(std::move(players)),
      identities_(std::move(identities)),
      logger_(std::move(logger)),
      target_(std::move(target)),
      amount_(amount),
      in_flight_(std::move(in_flight)) {
  // The check is made here because InFlight, InFlightStep and Settled all dereference in_flight_,
  // and the destructor does so through Settled.
  if (!in_flight_) {
    throw std::invalid_argument("CareerUserPaymentDialogState: a payment needs the payments in flight");
  }
}

// If queued work was dropped while the ticket was still open, this ends the in-flight entry. After
// a normal Settled the exchange returns 0 and this does nothing.
CareerUserPaymentDialogState::~CareerUserPaymentDialogState() {
  Settled();
}

void CareerUserPaymentDialogState::InFlight(const std::string& payee) {
  // Uses receipt_code_ and payer_name_, so it must run after Start and after the receipt code has
  // been made.
  ticket_ = in_flight_->Begin(payer_name_, payee, amount_, receipt_code_);
}

void CareerUserPaymentDialogState::InFlightStep(PaymentStep step) {
  in_flight_->Step(ticket_, step);
}

void CareerUserPaymentDialogState::Settled() {
  // exchange(0) lets exactly one caller receive a nonzero ticket and end it. Later calls,
  // including the one from the destructor, see 0.
  if (const PaymentsInFlight::Ticket ticket = ticket_.exchange(0); ticket != 0) in_flight_->End(ticket);
}

void CareerUserPaymentDialogState::Start(rivo::DualConnection& payer) {
  // This check runs before anything is read from the connection. For example, an amount of 999 is
  // refused with the minimum of 1000 in the message.
  if (amount_ < kMinimumPayment) {
    return ShowFailure(payer, fmt::format("The minimum payment amount is ${} IGC", kMinimumPayment));
  }
  // This assumes the connection carries a PlayerIdentityComponent. These three fields are read by
  // every later step, possibly on queue threads.
  payer_identity_ = *payer.GetComponent<components::PlayerIdentityComponent>();
  payer_name_ = SignedName(payer);
  payer_ = payer.weak_from_this();
  // An early check against the name as typed, so a payment to oneself costs no backend call.
  if (identities_->HoldsNameIgnoringCase(payer_identity_, target_))
    return ShowFailure(payer, "You cannot transfer IGC to this person");

  // The backend's own record of the typed name decides who is paid; nothing moves before.
  RunCareerStep<career::PlayerCoreProfileData>(
      *career_, logger_, payer_name_, payer_,
      [target = target_](career::ICareerService& api) { return api.GetPlayerProfile(target, true); },
      [self = shared_from_this()](rivo::DualConnection& on,
                                  const ServiceResponse<career::PlayerCoreProfileData>& profile) {
        // Nothing has moved yet, so any failure here is simply shown and the run ends.
        if (profile.failed) {
          return self->dialogs_->ShowMessageDialog(
              on, kFailedTitle, "Failed to transfer IGC:\n  " + MessageOf(profile), {"Close"});
        }
        // From here on the backend's spelling of the name is used as the payee, not target_. An
        // empty username is how a missing player appears.
        const std::string& payee = profile.data->username;
        if (payee.empty()) {
          return self->dialogs_->ShowMessageDialog(on, kFailedTitle,
                                                   "Failed to transfer IGC:\n  Player not found", {"Close"});
        }
        // Checked again with the resolved name, because it can differ from the typed one in letter
        // case.
        if (self->identities_->HoldsNameIgnoringCase(self->payer_identity_, payee)) {
          return self->ShowFailure(on, "You cannot transfer IGC to this person");
        }
        self->ShowConfirmation(on, payee);
      });
}

void CareerUserPaymentDialogState::ShowConfirmation(rivo::DualConnection& payer, const std::string& payee) {
  dialogs_->ShowMessageDialog(
      payer, "Confirm Payment", fmt::format("Are you sure you want to pay ${} to '{}'?", amount_, payee),
      {"Pay", "Cancel"}, [self = shared_from_this(), payee](rivo::DualConnection& on, std::uint32_t button) {
        // Cancel registers nothing further, so the state is released without an in-flight entry
        // ever being opened.
        if (button == 0) self->ExecuteTransfer(on, payee);
      });
}

void CareerUserPaymentDialogState::ExecuteTransfer(rivo::DualConnection& payer, const std::string& payee) {
  // The receipt code is made before InFlight, so the in-flight entry and every later log line name
  // the same code.
  receipt_code_ = MakeReceiptCode();
  InFlight(payee);
  // This task runs in the payer's queue, away from the strand, so it reports only through
  // ShowPayer.
  const bool queued = career_->RunTask(payer_name_, [self = shared_from_this(), payee] {
    // An alternate account may have been seen since the payer signed in: the names known now
    // decide, before anything moves.
    if (self->identities_->HoldsNameIgnoringCase(self->payer_identity_, payee) ||
        IsOwnName(self->identities_->FindAltsByName(self->payer_name_), payee)) {
      // Nothing has moved, so the entry ends before the refusal is shown.
      self->Settled();
      return self->ShowPayer(std::string(kRefusedTitle), "You cannot transfer IGC to this person");
    }
    const auto taken = Guarded<career::PlayerCoreProfileData>(
        [&] { return self->career_->Api().TakePlayerMoney(self->payer_name_, self->amount_); });
    // Once the amount is taken, the entry is marked at the Award step and the award is queued as
    // CareerWork::Moves under the same ticket.
    if (!taken.failed) {
      // The amount has left the payer: the award runs even when the server is stopping.
      self->InFlightStep(PaymentStep::Award);
      self->career_->RunTask(
          payee, [self, payee] { self->AwardPayee(payee); }, career::CareerWork::Moves, {}, self->ticket_);
      return;
    }
    // A failed take leaves nothing to give back, so the entry ends before anything is reported.
    self->Settled();
    // An unknown take is neither retried nor given back; ShowUnknown also refreshes the payer's
    // profile.
    if (IsOutcomeUnknown(taken)) {
      self->logger_->error(
          "Player '{}' payment of ${} to player '{}' (receipt_code={}): taking the amount has an unknown outcome: {}",
          self->payer_name_, self->amount_, payee, self->receipt_code_, MessageOf(taken));
      return self->ShowUnknown(payee, MessageOf(taken));
    }
    self->ShowPayer(std::string(kFailedTitle), "Failed to transfer IGC:\n  " + MessageOf(taken));
  });
  // When the queue refuses the task, nothing else will close the entry opened just above. The
  // payer is still on their own strand here, so ShowFailure is used directly.
  if (!queued) {
    Settled();
    ShowFailure(payer, std::string(kCareerBusyText));
  }
}

void CareerUserPaymentDialogState::AwardPayee(const std::string& payee) {
  const auto awarded =
      Guarded<career::PlayerCoreProfileData>([&] { return career_->Api().AwardPlayerMoney(payee, amount_); });
  // The entry ends before the messages, and the receipt code is copied once so that the log, the
  // payer's dialog and the payee's notice all carry the same number.
  if (!awarded.failed) {
    Settled();
    const std::int64_t receipt_code = receipt_code_;
    logger_->info("Player '{}' paid ${} to player '{}' (receipt_code={})", payer_name_, amount_, payee,
                  receipt_code);
    ShowPayer("Payment Sent",
              fmt::format("You paid ${} IGC to '{}'!\n  Receipt Code: {}", amount_, payee, receipt_code),
              "OK");
    return NotifyPayee(payee, receipt_code);
  }
  // An award with an unknown outcome is not given back, because doing so could leave the money
  // with both players.
  if (IsOutcomeUnknown(awarded)) {
    Settled();
    logger_->error(
        "Player '{}' payment of ${} to player '{}' (receipt_code={}): the amount was taken, the award has an unknown outcome: {}",
        payer_name_, amount_, payee, receipt_code_, MessageOf(awarded));
    return ShowUnknown(payee, MessageOf(awarded));
  }
  logger_->error(
      "Player '{}' payment of ${} to player '{}' (receipt_code={}): the amount was taken, the award failed: {}",
      payer_name_, amount_, payee, receipt_code_, MessageOf(awarded));
  // Only a definite refusal reaches this point; the amount is then returned in the payer's queue,
  // with the refusal text kept for the message.
  InFlightStep(PaymentStep::GiveBack);
  career_->RunTask(
      payer_name_,
      [self = shared_from_this(), payee, refusal = MessageOf(awarded)] {
        self->ReturnToPayer(payee, refusal);
      },
      career::CareerWork::Moves, {}, ticket_);
}

void CareerUserPaymentDialogState::ReturnToPayer(const std::string& payee, const std::string& refusal) {
  const auto returned = Guarded<career::PlayerCoreProfileData>(
      [&] { return career_->Api().AwardPlayerMoney(payer_name_, amount_); });
  // The entry ends whatever the result; a failed give-back is left to the log line and to the
  // payer being asked to tell an administrator.
  Settled();
  if (returned.failed) {
    logger_->error(
        "Player '{}' payment of ${} to player '{}' (receipt_code={}): giving the amount back failed: {}",
        payer_name_, amount_, payee, receipt_code_, MessageOf(returned));
    ShowPayer(
        std::string(kFailedTitle),
        fmt::format(
            "Failed to transfer IGC:\n  {}\n  The ${} IGC taken could not be given back yet; please tell an administrator.",
            refusal, amount_));
  } else {
    logger_->info("Player '{}' payment of ${} to player '{}' (receipt_code={}): the amount was given back",
                  payer_name_, amount_, payee, receipt_code_);
    ShowPayer(std::string(kFailedTitle),
              fmt::format("Failed to transfer IGC:\n  {}\n  The ${} IGC have been given back to you.",
                          refusal, amount_));
  }
  // The payer's balance is refreshed in both cases, so it shows whether the money came back.
  RefreshProfile(*career_, logger_, payer_name_, payer_);
}

void CareerUserPaymentDialogState::NotifyPayee(const std::string& payee, std::int64_t receipt_code) {
  // Only a payee who is online is told; an offline payee gets no notice.
  const auto payee_connection = players_->FindPlayerByName(payee);
  if (!payee_connection) return;
  career_->RequestOnlineProfileDetailsAsync(
      payee,
      [self = shared_from_this(), receipt_code, weak = std::weak_ptr<rivo::DualConnection>(payee_connection)](
          const ServiceResponse<packets::career::ProfileDetails>& profile) {
        if (profile.failed) return;
        // The notice goes through a weak pointer to the payee's connection and is skipped if that
        // connection has closed meanwhile.
        ContinueCommand(
            self->logger_, weak, [self, receipt_code, details = *profile.data](rivo::DualConnection& on) {
              self->dialogs_->ShowMessageDialog(
                  on, "Payment Received",
                  fmt::format("Player '{}' paid you ${} IGC!\n  Profile Balance: ${} IGC\n  Receipt Code: {}",
                              self->payer_name_, self->amount_, details.cash, receipt_code),
                  {"OK"});
              career::SendProfileDetails(on, details);
            });
      });
}

// Called from queue threads, so the dialog is posted to the payer's strand through payer_. If the
// payer has disconnected, it is dropped.
void CareerUserPaymentDialogState::ShowPayer(std::string title, std::string text, std::string button) {
  ContinueCommand(logger_, payer_,
                  [self = shared_from_this(), title = std::move(title), text = std::move(text),
                   button = std::move(button)](rivo::DualConnection& on) {
                    self->dialogs_->ShowMessageDialog(on, title, text, {button});
                  });
}

void CareerUserPaymentDialogState::ShowFailure(rivo::DualConnection& payer, const std::string& text) {
  // Shown directly, so this is only used where the caller is already on the payer's strand.
  dialogs_->ShowMessageDialog(payer, kRefusedTitle, text, {"Close"});
}

void CareerUserPaymentDialogState::ShowUnknown(const std::string& payee, const std::string& message) {
  ShowPayer(
      "Payment state unknown",
      fmt::format(
          "The payment of ${} IGC to '{}' could not be confirmed:\n  {}\n  It may have gone through. Your profile has been refreshed; please check it before paying again.",
          amount_, payee, message));
  // The profile is refreshed so the payer can check the balance before paying again, as the
  // message asks.
  RefreshProfile(*career_, logger_, payer_name_, payer_);
}

}  // namespace vek::server
