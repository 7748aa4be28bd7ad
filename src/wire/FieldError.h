#pragma once
#include <string>
#include <string_view>

namespace quorvex {

// The text with which both encodings wrap the failure of one field:
// "<serializer>.<operation>: field '<field>' caught exception - <inner>", or
// "... caught unknown exception" when the failure carried no text (inner is null).
std::string field_error_text(std::string_view serializer, std::string_view operation, std::string_view field,
                             const char* inner);

}  // namespace quorvex
