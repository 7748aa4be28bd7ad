/*
 * Builds the per-field error text for serializer, naming the field as "Type.field".
 */
#include "wire/Quorvex.h"

#include "wire/FieldError.h"

namespace quorvex::detail {

std::string field_error(const char* operation, std::string_view type_name, std::string_view field,
                        const char* inner) {
  std::string where(type_name);
  where.append(".").append(field);
  return field_error_text("quorvex::serializer", operation, where, inner);
}

}  // namespace quorvex::detail
