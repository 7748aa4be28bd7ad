#include "careercmd/PaymentsInFlight.h"

#include <utility>
#include <vector>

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
  return "unknown";
}

PaymentsInFlight::Ticket PaymentsInFlight::Begin(std::string payer, std::string payee,
                                                 career::CareerMoney amount, std::int64_t receipt_code) {
  std::lock_guard lock(mutex_);
  const Ticket ticket = next_++;
  payments_.emplace(ticket,
                    Payment{std::move(payer), std::move(payee), amount, receipt_code, PaymentStep::Take});
  return ticket;
}

void PaymentsInFlight::Step(Ticket ticket, PaymentStep step) {
  std::lock_guard lock(mutex_);
  if (const auto it = payments_.find(ticket); it != payments_.end()) it->second.step = step;
}

void PaymentsInFlight::End(Ticket ticket) {
  std::lock_guard lock(mutex_);
  payments_.erase(ticket);
}

std::size_t PaymentsInFlight::Count() const {
  std::lock_guard lock(mutex_);
  return payments_.size();
}

void PaymentsInFlight::Log(spdlog::logger& logger) const {
  std::vector<Payment> payments;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [ticket, payment] : payments_) payments.push_back(payment);
  }
  for (const Payment& p : payments) {
    logger.warn(
        "Payment in flight at shutdown: player '{}' paying ${} to player '{}' (receipt_code={}), pending: {}",
        p.payer, p.amount, p.payee, p.receipt_code, PaymentStepText(p.step));
  }
  logger.flush();
}

}  // namespace vek::server
