#pragma once
// The payments between players that have been confirmed and not yet settled, with the step each
// still waits for. At the first stop signal they are all logged, so that a later kill (a second
// signal, a service manager's time-out) leaves the owner a record of every amount that may have
// been taken and not awarded; and again when the stop's time for settling runs out, so that those
// it leaves unsettled are named once more at the end.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "career/CareerMoney.h"

namespace spdlog {
class logger;
}  // namespace spdlog

namespace vek::server {

// What a payment in flight still waits for.
enum class PaymentStep { Take, Award, GiveBack };
std::string_view PaymentStepText(PaymentStep step);

class PaymentsInFlight {
 public:
  using Ticket = std::uint64_t;

  // Thread-safe, all of them.
  Ticket Begin(std::string payer, std::string payee, career::CareerMoney amount, std::int64_t receipt_code);
  void Step(Ticket ticket, PaymentStep step);
  // Settled, refused or of unknown outcome (that one logged already): no longer in flight.
  void End(Ticket ticket);
  std::size_t Count() const;
  // One line for each payment in flight.
  void Log(spdlog::logger& logger) const;

 private:
  struct Payment {
    std::string payer;
    std::string payee;
    career::CareerMoney amount = 0;
    std::int64_t receipt_code = 0;
    PaymentStep step = PaymentStep::Take;
  };
  mutable std::mutex mutex_;
  Ticket next_ = 1;
  std::map<Ticket, Payment> payments_;  // guarded by mutex_
};

}  // namespace vek::server
