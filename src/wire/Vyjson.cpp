#include "wire/Vyjson.h"

namespace vyjson::detail {

std::string field_error(const char* operation, std::string_view key, const char* inner) {
  std::string text = "vyjson::json_serializer.";
  text += operation;
  text += ": field '";
  text += key;
  if (inner != nullptr) {
    text += "' caught exception - ";
    text += inner;
  } else {
    text += "' caught unknown exception";
  }
  return text;
}

}  // namespace vyjson::detail
