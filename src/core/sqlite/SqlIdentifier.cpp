/*
 * Wraps a name in double quotes and doubles each inner quote: a"b becomes "a""b".
 */
#include "core/sqlite/SqlIdentifier.h"

namespace vek::sqlite {

std::string QuoteIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace vek::sqlite
