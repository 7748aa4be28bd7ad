#pragma once
// The payments between players that have been confirmed and not yet settled, with the step each
// still waits for: one kind of the career's settling work. At the first stop signal every one is
// named, so that a later kill (a second signal, a service manager's time-out) leaves the owner a
// record of every amount that may have been taken and not awarded; and one whose award or refund
// the stop leaves undone is named once more, when it is left.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "career/CareerMoney.h"
#include "career/SettlingWork.h"

namespace vek::server {

// What a payment in flight still waits for.
enum class PaymentStep { Take, Award, GiveBack };
std::string_view PaymentStepText(PaymentStep step);

class PaymentsInFlight {
 public:
  // The payment's ticket among the career's settling work: its award and refund are posted with it.
  using Ticket = career::SettlingWork::Ticket;

  // settling is required: the career's settling work, which the stop names.
  explicit PaymentsInFlight(std::shared_ptr<career::SettlingWork> settling);

  // Thread-safe, all of them.
  Ticket Begin(std::string payer, std::string payee, career::CareerMoney amount, std::int64_t receipt_code);
  void Step(Ticket ticket, PaymentStep step);
  // Settled, refused or of unknown outcome (that one logged already): no longer in flight.
  void End(Ticket ticket);

 private:
  class Payment;

  const std::shared_ptr<career::SettlingWork> settling_;
  std::mutex mutex_;
  std::map<Ticket, std::shared_ptr<Payment>> payments_;  // guarded by mutex_
};

}  // namespace vek::server
