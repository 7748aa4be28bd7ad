#include "core/sqlite/BusyWaitBudget.h"

#include <algorithm>

namespace vek::sqlite {

namespace {

// This thread's budget, when one is set, and all its waits have taken since it started.
thread_local std::optional<BusyWaitBudget::Duration> left;
thread_local BusyWaitBudget::Duration spent{0};

}  // namespace

BusyWaitBudget::BusyWaitBudget(Duration budget) : outer_left_(left), spent_before_(spent) {
  left = outer_left_ ? std::min(*outer_left_, budget) : budget;
}

BusyWaitBudget::~BusyWaitBudget() {
  left = outer_left_;
  if (left) *left = std::max(Duration{0}, *left - (spent - spent_before_));
}

std::optional<BusyWaitBudget::Duration> BusyWaitBudget::Left() {
  return left;
}

void BusyWaitBudget::Spend(Duration taken) {
  spent += taken;
  if (left) *left = std::max(Duration{0}, *left - taken);
}

}  // namespace vek::sqlite
