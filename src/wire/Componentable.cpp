/*
 * Builds and throws the error GetComponent raises for a missing or empty entry, naming the
 * component's type-name text.
 */
#include "wire/Componentable.h"

#include <stdexcept>
#include <string>

namespace vek::detail {

void ThrowComponentNotFound(std::string_view type_name) {
  std::string text = "Componentable: Component ";
  text.append(type_name);
  text.append(" not found");
  throw std::runtime_error(text);
}

}  // namespace vek::detail
