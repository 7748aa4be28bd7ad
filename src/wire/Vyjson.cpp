#include "wire/Vyjson.h"

#include "wire/FieldError.h"

namespace vyjson::detail {

// Unlike the binary encoding, the key alone names the field.
std::string field_error(const char* operation, std::string_view key, const char* inner) {
  return quorvex::field_error_text("vyjson::json_serializer", operation, key, inner);
}

}  // namespace vyjson::detail
