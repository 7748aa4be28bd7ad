#include "wire/Vyjson.h"

#include "wire/FieldError.h"

namespace vyjson {

json parse(std::string_view text) {
  return json::parse(text);
}

json parse_or_discarded(std::string_view text) {
  return json::parse(text, nullptr, /*allow_exceptions=*/false);
}

std::string dump(const json& document, int indent, json::error_handler_t invalid_utf8) {
  return document.dump(indent, ' ', /*ensure_ascii=*/false, invalid_utf8);
}

}  // namespace vyjson

namespace vyjson::detail {

// Unlike the binary encoding, the key alone names the field.
std::string field_error(const char* operation, std::string_view key, const char* inner) {
  return quorvex::field_error_text("vyjson::json_serializer", operation, key, inner);
}

}  // namespace vyjson::detail
