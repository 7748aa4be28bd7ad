#pragma once
// One payment between players: the payee is resolved at the career backend before anything
// moves, the payer confirms, the amount is taken from the payer (in the payer's career queue) and
// awarded to the payee (in the payee's queue); a failed award is given back to the payer. An
// answer that never came is reported as unknown, never as failed: a retry could pay twice.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <spdlog/fwd.h>

#include "career/CareerMoney.h"
#include "careercmd/PaymentsInFlight.h"
#include "core/IdentityKey.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class DialogService;
class IdentityService;
class OnlineCareerService;
class PlayerService;

// The smallest payment a player may make.
inline constexpr career::CareerMoney kMinimumPayment = 1000;

class CareerUserPaymentDialogState final : public std::enable_shared_from_this<CareerUserPaymentDialogState> {
 public:
  CareerUserPaymentDialogState(std::shared_ptr<DialogService> dialogs,
                               std::shared_ptr<OnlineCareerService> career,
                               std::shared_ptr<PlayerService> players,
                               std::shared_ptr<IdentityService> identities,
                               std::shared_ptr<spdlog::logger> logger, std::string target,
                               career::CareerMoney amount, std::shared_ptr<PaymentsInFlight> in_flight);
  // A payment that ends unsettled (its work dropped) is in flight no longer.
  ~CareerUserPaymentDialogState();

  // Checks the amount and the payer's own names, resolves the payee and asks the payer to confirm.
  void Start(rivo::DualConnection& payer);

 private:
  void ShowConfirmation(rivo::DualConnection& payer, const std::string& payee);
  void ExecuteTransfer(rivo::DualConnection& payer, const std::string& payee);
  // In the payee's queue, after the take.
  void AwardPayee(const std::string& payee);
  // In the payer's queue, after a refused award.
  void ReturnToPayer(const std::string& payee, const std::string& refusal);
  void NotifyPayee(const std::string& payee, std::int64_t receipt_code);
  void ShowPayer(std::string title, std::string text, std::string button = "Close");
  void ShowFailure(rivo::DualConnection& payer, const std::string& text);
  void ShowUnknown(const std::string& payee, const std::string& message);
  // The payment's entry among those in flight, while it has one.
  void InFlight(const std::string& payee);
  void InFlightStep(PaymentStep step);
  void Settled();

  std::shared_ptr<DialogService> dialogs_;
  std::shared_ptr<OnlineCareerService> career_;
  std::shared_ptr<PlayerService> players_;
  // The payer's alternate accounts seen since the sign-in.
  std::shared_ptr<IdentityService> identities_;
  std::shared_ptr<spdlog::logger> logger_;
  const std::string target_;  // as typed
  const career::CareerMoney amount_;
  // Set by Start, on the payer's strand, before any other step runs.
  std::string payer_name_;
  IdentityKey payer_identity_;
  std::weak_ptr<rivo::DualConnection> payer_;
  // Made when the payer confirms, so that every log line of the payment names it.
  std::int64_t receipt_code_ = 0;
  const std::shared_ptr<PaymentsInFlight> in_flight_;
  // Set with receipt_code_; 0 while the payment has no entry.
  std::atomic<PaymentsInFlight::Ticket> ticket_{0};
};

// The number that ties the payer's receipt, the payee's notice and the log line together.
std::int64_t MakeReceiptCode();

}  // namespace vek::server
