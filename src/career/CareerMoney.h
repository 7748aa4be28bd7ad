#pragma once
// In-game money on its way to the career backend: one unsigned type from the race reward to the
// API request, so that no amount changes sign or wraps between the two.
#include <algorithm>
#include <cstdint>
#include <limits>

namespace vek::career {

using CareerMoney = std::uint32_t;

// The backend keeps balances as signed 32-bit numbers: a larger amount would reach it as a
// negative one.
inline constexpr CareerMoney kMaxCareerMoneyAmount = 2147483647;

// A reward computed with signed arithmetic (a penalty may push it below zero) becomes an award:
// below zero pays nothing, above the type's range pays its maximum.
constexpr CareerMoney ClampToCareerMoney(std::int64_t amount) {
  return static_cast<CareerMoney>(
      std::clamp<std::int64_t>(amount, 0, std::numeric_limits<CareerMoney>::max()));
}

}  // namespace vek::career
