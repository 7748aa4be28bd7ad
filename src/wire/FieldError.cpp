/*
 * Formats the text for one failing field, e.g. "quorvex::serializer.read_object: field
 * 'vek::PacketHeader.type' caught exception - <inner>".
 */
#include "wire/FieldError.h"

namespace quorvex {

std::string field_error_text(std::string_view serializer, std::string_view operation, std::string_view field,
                             const char* inner) {
  std::string text;
  text.reserve(96);
  text.append(serializer).append(".").append(operation).append(": field '").append(field);
  if (inner != nullptr) {
    text.append("' caught exception - ").append(inner);
  } else {
    text.append("' caught unknown exception");
  }
  return text;
}

}  // namespace quorvex
