/*
 * Tracks payments between players from confirmation until they settle, so that a stop can name any
 * amount that may be owed. Begin registers a Payment with the career's settling work under the
 * mutex and keeps it in the map under the ticket that work returns. Step records which backend
 * call the payment now waits for, and End removes it from both. Each Payment logs its payer,
 * payee, amount, receipt code and current step when the settling work asks it to name itself.
 */
#include "careercmd/PaymentsInFlight.h"

#include <atomic>
#include <stdexcept>
#include <utility>

#include <spdlog/logger.h>

namespace vek::server {

std::string_view PaymentStepText(PaymentStep step) {
  switch (step) {
    case PaymentStep::Take:
      return "taking the amount from the payer";
    case PaymentStep::Award:
      return "awarding the amount to the payee";
    case PaymentStep::GiveBack:
      return "giving the amount back to the payer";
  }
  // Reached only for a value outside the three enumerators, such as an integer cast to
  // PaymentStep.
  return "unknown";
}

// Named the same way in flight and left undone: the step it waits for says what may be owed.
class PaymentsInFlight::Payment final : public career::IUnsettledWork {
 public:
  Payment(std::string payer, std::string payee, career::CareerMoney amount, std::int64_t receipt_code)
      : payer_(std::move(payer)), payee_(std::move(payee)), amount_(amount), receipt_code_(receipt_code) {}

  void Step(PaymentStep step) { step_ = step; }
  void NameInFlight(spdlog::logger& logger) const override {
    logger.warn(
        "Payment in flight at shutdown: player '{}' paying ${} to player '{}' (receipt_code={}), pending: {}",
        payer_, amount_, payee_, receipt_code_, PaymentStepText(step_));
  }
  // A payment left undone is logged with the same line as one in flight, so it appears twice in
  // the log: once at the first stop signal and once when it is left.
  void NameLeftUndone(spdlog::logger& logger) const override { NameInFlight(logger); }

 private:
  const std::string payer_;
  const std::string payee_;
  const career::CareerMoney amount_;
  const std::int64_t receipt_code_;
  // Atomic because Step writes it under the registry's mutex, while the naming methods read it
  // without taking that mutex.
  std::atomic<PaymentStep> step_{PaymentStep::Take};
};

PaymentsInFlight::PaymentsInFlight(std::shared_ptr<career::SettlingWork> settling)
    : settling_(std::move(settling)) {
  // Without the settling work no payment could be named at a stop, so construction refuses a null
  // pointer.
  if (!settling_) throw std::invalid_argument("PaymentsInFlight: payments need the career's settling work");
}

PaymentsInFlight::Ticket PaymentsInFlight::Begin(std::string payer, std::string payee,
                                                 career::CareerMoney amount, std::int64_t receipt_code) {
  auto payment = std::make_shared<Payment>(std::move(payer), std::move(payee), amount, receipt_code);
  std::lock_guard lock(mutex_);
  // The settling work issues the ticket. The map entry is added under the same lock, so the map
  // and the settling work list the same payments.
  const Ticket ticket = settling_->Begin(payment);
  payments_.emplace(ticket, std::move(payment));
  return ticket;
}

void PaymentsInFlight::Step(Ticket ticket, PaymentStep step) {
  std::lock_guard lock(mutex_);
  // A ticket already ended, or never begun, is ignored.
  if (const auto it = payments_.find(ticket); it != payments_.end()) it->second->Step(step);
}

void PaymentsInFlight::End(Ticket ticket) {
  std::lock_guard lock(mutex_);
  // Erasing an unknown ticket does nothing, but the settling work is still told to end it.
  payments_.erase(ticket);
  settling_->End(ticket);
}

}  // namespace vek::server
