#include "core/ConstantTimeEquals.h"

namespace vek {

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  // Read through a volatile, so that the compiler cannot end the loop at the first difference.
  volatile unsigned char result = difference;
  return result == 0;
}

}  // namespace vek
