#pragma once
#include <algorithm>
#include <cmath>
#include <vector>

namespace vek::loadbots {

// The q-quantile (0..1) of the values, which it sorts; 0 for none.
inline double Quantile(std::vector<double>& values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
  return values[std::min(values.size() - 1, at == 0 ? 0 : at - 1)];
}

}  // namespace vek::loadbots
