#include "wire/Quorvex.h"

namespace quorvex::detail {

std::string field_error(const char* operation, std::string_view type_name, std::string_view field,
                        const char* inner) {
  std::string text = "quorvex::serializer.";
  text += operation;
  text += ": field '";
  text += type_name;
  text += '.';
  text += field;
  if (inner != nullptr) {
    text += "' caught exception - ";
    text += inner;
  } else {
    text += "' caught unknown exception";
  }
  return text;
}

}  // namespace quorvex::detail
