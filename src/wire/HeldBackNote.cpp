/*
 * Formats the suffix a budgeted log line carries; zero held back gives the empty text.
 */
#include "wire/HeldBackNote.h"

#include <fmt/format.h>

namespace vek {

std::string HeldBackNote(std::size_t held_back) {
  if (held_back == 0) return {};
  return fmt::format(" ({} similar lines held back)", held_back);
}

}  // namespace vek
